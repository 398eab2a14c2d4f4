#pragma once
// Replacing a file whole: the content goes to a new file beside the target, which is renamed over
// the target only once everything is written. A failure at any point leaves an existing target as
// it was and removes the partial file.
//
// The path is followed through symbolic links (also a last link that names nothing yet), so a link
// stays a link and its target gets the content. A path that names something other than a regular
// file (a folder, a FIFO, a device, a socket) is never replaced nor opened. A replaced file keeps its
// mode; a new one gets 0666 less the umask. The file beside the target has a short name of its own,
// so a target whose name is near the longest allowed is still written.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

struct XpReplaceFileResult
{
    bool ok = false;
    bool created = false;     // the file beside the target could be created
    bool not_regular = false; // the path names something that is not a regular file: left alone
    bool in_place = false;    // written over the target itself (XpReplaceInPlaceWhenFolderLocked)
    int error = 0;            // errno of the step that failed
    // "create PATH: reason", "write PATH: reason" or "replace PATH: not a regular file" (empty on
    // success), for the caller's message.
    std::string Reason(const std::string& path) const;
};

enum XpReplaceFlags : unsigned
{
    XpReplaceDefault = 0,
    // The data reaches the disk before the rename, so that a crash leaves the old file or the new
    // one, never a truncated one.
    XpReplaceDurable = 1,
    // Where nothing may be made beside an existing target (a folder the user may not write to), the
    // target is rewritten in place instead of not at all.
    XpReplaceInPlaceWhenFolderLocked = 2,
};

// Writes `parts` one after the other as `path`.
XpReplaceFileResult XpReplaceFile(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                                  unsigned flags);
inline XpReplaceFileResult XpReplaceFile(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                                         bool durable)
{
    return XpReplaceFile(path, parts, durable ? XpReplaceDurable : XpReplaceDefault);
}
inline XpReplaceFileResult XpReplaceFile(const std::string& path,
                                         std::initializer_list<std::span<const uint8_t>> parts, bool durable)
{
    return XpReplaceFile(path, std::span<const std::span<const uint8_t>>(parts.begin(), parts.size()), durable);
}
