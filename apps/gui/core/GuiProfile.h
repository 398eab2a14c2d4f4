#pragma once
// The state the class library kept in the registry, in an ini file: sections of "key=value" lines.
// A line that cannot be read is skipped and logged; the file is written whole, through a temporary
// file renamed into place, so a crash never leaves half a file.

#include "GuiGeometry.h"

#include <map>
#include <optional>
#include <string>

class GuiProfile
{
public:
    // $XDG_CONFIG_HOME/<company>/<program>/<base>.ini ($HOME/.config when the variable is unset or
    // relative); empty when neither is known.
    static std::string DefaultPath(const std::string& company, const std::string& program, const std::string& base);

    // Reads path; a missing file is an empty profile. Returns the number of lines skipped.
    int Load(const std::string& path);
    // Writes the whole profile; false (with a log line) when it could not be written.
    bool Save(const std::string& path) const;

    void Set(const std::string& section, const std::string& key, const std::string& value);
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;

    void SetPlacement(const WindowPlacement& placement);
    // The stored placement, when it is there and sound.
    std::optional<WindowPlacement> Placement() const;

private:
    std::map<std::string, std::map<std::string, std::string>> m_Sections;
};
