/*
 * Writes one analysis buffer's samples to disk, with a KVSDI header in front when bit 0 of the
 * store format is set. The name is taken from the buffer, given its extension and checked along
 * with the samples before any file is touched. The result carries the path from then on, also for
 * a failure.
 */
#include "engine/StoreKvsdiFrame.h"

#include <span>
#include <string_view>

#include "RecordText.h"
#include "engine/AnalysisBuffer.h"
#include "frame/KvsdiFormat.h"
#include "os/XpReplaceFile.h"

namespace {

// Limit, in UTF-16 units, on how much of store_file is read; a longer name is cut there.
constexpr size_t kStorePathChars = 259;

} // namespace

std::string StorePathFor(const std::string& path, int store_format)
{
    // Tested before the format, so a path with this extension stays as it is for a raw store too.
    if (path.find(".kvsdi") != std::string::npos || path.find(".KVSDI") != std::string::npos)
        return path;
    if ((store_format & 1) != 0)
        return path + ".kvsdi";
    // The size test comes first because substr throws when its start, wrapped around for a short
    // path, lies past the end.
    if (path.size() >= 4 && std::string_view(path).substr(path.size() - 4) == ".raw")
        return path;
    return path + ".raw";
}

StoreResult StoreKvsdiFrame(const AnalysisBuffer& buffer)
{
    StoreResult result;
    result.code = -1;
    std::u16string wide;
    for (size_t i = 0; buffer.store_file && i < kStorePathChars && buffer.store_file[i] != 0; ++i)
        wide.push_back(buffer.store_file[i]);
    if (wide.empty())
    {
        result.message = "No file name for the frame store";
        return result;
    }
    result.path = StorePathFor(Utf16ToUtf8(wide), buffer.store_format);
    if (buffer.samples == nullptr || buffer.sample_bytes <= 0)
    {
        result.message = "No frame to store";
        return result;
    }

    uint8_t header[kKvsdiHeaderSizeV1];
    // Stays empty for a raw store, so the file then starts with the samples. It points into
    // header, which must therefore outlive the write.
    std::span<const uint8_t> head;
    if ((buffer.store_format & 1) != 0)
    {
        KvsdiHeader h;
        h.version = 1;
        h.fileCode = VidStdToKvsdiCode(buffer.video_info.m_VidStd) & 0xFF;
        h.flags = KVSDI_FLAG_FULL | KVSDI_FLAG_16BIT;
        WriteKvsdiHeader(h, header);
        head = header;
    }
    const std::span<const uint8_t> samples(reinterpret_cast<const uint8_t*>(buffer.samples),
                                           static_cast<size_t>(buffer.sample_bytes));
    // The store is meant to survive: durable before it replaces anything.
    const XpReplaceFileResult written = XpReplaceFile(result.path, {head, samples}, true);
    if (!written.ok)
    {
        result.message = "Cannot " + written.Reason(result.path);
        return result;
    }
    result.code = 0;
    result.message = "Successfully stored";
    return result;
}
