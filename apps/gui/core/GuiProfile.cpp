/*
 * Keeps settings as sections of key and value texts, and reads and writes them as an ini file.
 * Load replaces what is in memory and Save writes all of it back in map order, so comments and
 * skipped lines of the old file do not survive a round trip. The window placement is stored as one
 * such setting, five numbers joined by commas, and is checked in full before it is handed out.
 */
#include "GuiProfile.h"

#include <Folders.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* kWorkspace = "Workspace";
constexpr const char* kPlacementKey = "WindowPlacement";

std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}
} // namespace

std::string GuiProfile::DefaultPath(const std::string& company, const std::string& program, const std::string& base)
{
    std::string root;
    // Only absolute folders are accepted; a relative or empty XDG_CONFIG_HOME falls through to
    // HOME, and with neither the path is empty.
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && c[0] == '/')
        root = c;
    else if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        root = std::string(h) + "/.config";
    else
        return {};
    return root + "/" + company + "/" + program + "/" + base + ".ini";
}

int GuiProfile::Load(const std::string& path)
{
    m_Sections.clear();
    std::ifstream in(path);
    // A file that cannot be opened counts as empty settings, with no lines skipped.
    if (!in)
        return 0;
    int skipped = 0;
    std::string line;
    std::string section;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        // The size test keeps "[]" from naming an empty section; it falls through and is counted
        // as skipped.
        if (t.front() == '[' && t.back() == ']' && t.size() > 2)
        {
            section = t.substr(1, t.size() - 2);
            continue;
        }
        const auto eq = t.find('=');
        // Settings before the first section header, lines without "=" and lines with an empty key
        // are reported and left out.
        if (section.empty() || eq == std::string::npos || eq == 0)
        {
            std::fprintf(stderr, "Zivra: %s:%d: line skipped, not a setting\n", path.c_str(), number);
            ++skipped;
            continue;
        }
        // The split is at the first "=", so a value may hold more of them. A repeated key keeps
        // its last value.
        m_Sections[section][Trim(t.substr(0, eq))] = Trim(t.substr(eq + 1));
    }
    return skipped;
}

bool GuiProfile::Save(const std::string& path) const
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || !MakeFolders(path.substr(0, slash)))
    {
        std::fprintf(stderr, "Zivra: cannot make the folder of %s\n", path.c_str());
        return false;
    }
    std::ostringstream out;
    for (const auto& [section, keys] : m_Sections)
    {
        out << '[' << section << "]\n";
        for (const auto& [k, v] : keys)
            out << k << '=' << v << '\n';
    }
    // The text goes to a temporary file in the same folder and is then renamed over the target, so
    // a failed write leaves the old settings in place. The process id keeps two processes from
    // sharing a temporary name.
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << out.str();
        f.flush();
        // The flush before this test brings out write errors that buffering would hide until the
        // file is closed.
        if (!f)
        {
            std::fprintf(stderr, "Zivra: cannot write %s\n", tmp.c_str());
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
    {
        std::fprintf(stderr, "Zivra: cannot replace %s\n", path.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

void GuiProfile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    m_Sections[section][key] = value;
}

std::optional<std::string> GuiProfile::Get(const std::string& section, const std::string& key) const
{
    const auto s = m_Sections.find(section);
    if (s == m_Sections.end())
        return std::nullopt;
    const auto k = s->second.find(key);
    if (k == s->second.end())
        return std::nullopt;
    return k->second;
}

void GuiProfile::SetPlacement(const WindowPlacement& p)
{
    const GuiRect& r = p.normal;
    Set(kWorkspace, kPlacementKey,
        std::to_string(static_cast<int>(p.show)) + "," + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
            std::to_string(r.right) + "," + std::to_string(r.bottom));
}

std::optional<WindowPlacement> GuiProfile::Placement() const
{
    const auto text = Get(kWorkspace, kPlacementKey);
    if (!text)
        return std::nullopt;
    long v[5];
    std::istringstream in(*text);
    char comma = 0;
    for (int i = 0; i < 5; ++i)
    {
        // Each number after the first needs a comma before it. The limit of 100000 either way also
        // makes the later casts to int exact.
        if ((i > 0 && !(in >> comma && comma == ',')) || !(in >> v[i]) || v[i] < -100000 || v[i] > 100000)
        {
            std::fprintf(stderr, "Zivra: window placement \"%s\" skipped\n", text->c_str());
            return std::nullopt;
        }
    }
    in >> std::ws;
    // Nothing but blanks may follow the fifth number, the state must be one of the three in
    // ShowState, and the rectangle must not be empty: "0,100,100,1380,900" passes,
    // "0,100,100,100,900" does not.
    if (!in.eof() || v[0] < 0 || v[0] > 2 || v[3] <= v[1] || v[4] <= v[2])
    {
        std::fprintf(stderr, "Zivra: window placement \"%s\" skipped\n", text->c_str());
        return std::nullopt;
    }
    WindowPlacement p;
    p.show = static_cast<ShowState>(v[0]);
    p.normal = {static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]), static_cast<int>(v[4])};
    return p;
}
