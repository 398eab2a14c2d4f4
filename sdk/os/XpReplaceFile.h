#pragma once
// Replacing a file whole: the content goes to a new file beside the target, which is renamed over
// the target only once everything is written. A failure at any point leaves an existing target as
// it was and removes the partial file.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

struct XpReplaceFileResult
{
    bool ok = false;
    bool created = false; // the file beside the target could be created
    int error = 0;        // errno of the step that failed
    // "create PATH: reason" or "write PATH: reason" (empty on success), for the caller's message.
    std::string Reason(const std::string& path) const;
};

// Writes `parts` one after the other as `path`, mode 0644. `durable`: the data reaches the disk
// before the rename, so that a crash leaves the old file or the new one, never a truncated one.
XpReplaceFileResult XpReplaceFile(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                                  bool durable);
inline XpReplaceFileResult XpReplaceFile(const std::string& path,
                                         std::initializer_list<std::span<const uint8_t>> parts, bool durable)
{
    return XpReplaceFile(path, std::span<const std::span<const uint8_t>>(parts.begin(), parts.size()), durable);
}
