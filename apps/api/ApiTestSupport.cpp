/*
 * Gives the tests temporary folders, whole-file reads and writes, and names that differ between
 * processes and between calls.
 */
#include "ApiTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // A relative or unset TMPDIR falls back to /tmp, so the folder's path stays valid after a test
    // changes its current directory.
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/zivra-test-XXXXXX";
    if (char* made = mkdtemp(pattern.data()))
        m_Path = made;
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!m_Path.empty())
        std::filesystem::remove_all(m_Path, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string UniqueScope(const std::string& tag)
{
    // The process id separates test programs running side by side; the counter separates calls
    // within one.
    static std::atomic<int> counter{0};
    return "t" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + tag;
}
