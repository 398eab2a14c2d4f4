/*
 * Makes generated SDI frames in the byte form of a KVSDI file and writes them behind a file
 * header. Frames go from generator words to 8-, 10- or 16-bit bytes, then optionally through the
 * codec, and are held in memory together until the file is written. Generation and writing can be
 * called apart, with the same options for both, because the header's flags come from the options
 * and not from the frame bytes. Failures return false with a reason in the error string.
 */
#include "signal/KvsdiRecording.h"

#include <span>

#include <kvapi/KvSdi.h>
#include <kvapi/KvVidStd.h>

#include "frame/KvsdiFormat.h"
#include "os/XpReplaceFile.h"
#include "signal/SdiSignalGenerator.h"

namespace {

// Sets the error only on failure and stops at the first rule broken. Later code leans on these
// rules, such as the width being one of three values. Active-video needs compression and
// compression needs an SD standard, so active-video at 1080 lines fails either way.
bool CheckOptions(const KvsdiRecordingOptions& o, std::string& error)
{
    if (VidStdToKvsdiCode(o.vidStd) < 0)
    {
        error = std::string("standard ") + KvapiVidStd2Str(o.vidStd) + " has no KVSDI file code";
        return false;
    }
    if (o.bits != 8 && o.bits != 10 && o.bits != 16)
    {
        error = "bits must be 8, 10 or 16";
        return false;
    }
    if (o.compressed && !KvVidStdIsSdFamily(o.vidStd))
    {
        error = "compression is for 525- and 625-line standards only";
        return false;
    }
    if (o.active && !o.compressed)
    {
        error = "active-video frames are written compressed only";
        return false;
    }
    if (o.version != 0 && o.version != 1)
    {
        error = "version must be 0 or 1";
        return false;
    }
    if (o.frames < 1)
    {
        // A recording without a frame is refused by every reader of it.
        error = "frame count must be at least 1";
        return false;
    }
    return true;
}

// Anything but 8 or 10 maps to 16-bit, so the width must have passed CheckOptions first.
int WidthFormat(int bits)
{
    return bits == 8 ? KVAPI_SDIFMT_8BIT : bits == 10 ? KVAPI_SDIFMT_10BIT : KVAPI_SDIFMT_16BIT;
}

} // namespace

// Clears the output first; if a later frame fails, the frames finished before it stay in the
// vector, so use it only on true.
bool GenerateKvsdiFrames(const KvsdiRecordingOptions& o, std::vector<std::vector<uint8_t>>& frames, std::string& error)
{
    frames.clear();
    if (!CheckOptions(o, error))
        return false;
    SdiSignalGenerator gen(o.vidStd);
    if (!gen.Valid())
    {
        error = "the generator has no geometry for this standard";
        return false;
    }
    // Runs before the first NextFrame, so the caller's settings apply from frame 0 on.
    if (o.configure)
        o.configure(gen);
    const int flags = KvsdiFormatToFlags((o.active ? KVAPI_SDIFMT_ACTIVE : KVAPI_SDIFMT_FULL) | WidthFormat(o.bits), false);
    const size_t length = static_cast<size_t>(KvsdiFrameLength(o.vidStd, flags));
    KvSdi codec;
    std::vector<uint16_t> words;
    for (int i = 0; i < o.frames; ++i)
    {
        if (KvapiFailed(gen.NextFrame(words)))
        {
            error = "frame generation failed";
            return false;
        }
        std::vector<uint8_t> frame = o.bits == 8    ? SdiWordsTo8Bit(words)
                                     : o.bits == 10 ? SdiWordsTo10Bit(words, length)
                                                    : SdiWordsTo16Bit(words, length);
        // The 8-bit conversion is not given the file's frame length, so the size is set here, with
        // zeros for any bytes added.
        if (o.bits == 8)
            frame.resize(length, 0);
        if (o.compressed)
        {
            // The codec keeps the symbol width: the frame in its file width is what gets compressed.
            const int lines = o.vidStd == KVAPI_VIDSTD_525I59_94 ? KVAPI_SDIFMT_525 : KVAPI_SDIFMT_625;
            const SdiFrameFormat in = KVAPI_SDIFMT_FULL | WidthFormat(o.bits) | lines;
            const SdiFrameFormat out =
                KVAPI_SDIFMT_COMPRESSED | (o.active ? KVAPI_SDIFMT_ACTIVE : KVAPI_SDIFMT_FULL) | WidthFormat(o.bits) | lines;
            std::vector<uint8_t> stream(static_cast<size_t>(KvsdiMaxCompressedLength(o.vidStd)));
            // outSize goes in as the room in the stream and comes back as the bytes used, to which
            // the stream is then cut.
            int inSize = KvSdiUtility::GetFrameSize(in), outSize = static_cast<int>(stream.size());
            if (inSize <= 0 || static_cast<size_t>(inSize) > frame.size())
            {
                error = "no frame size for compression";
                return false;
            }
            const KVAPI_RESULT r = codec.ConvertFrame(frame.data(), inSize, in, stream.data(), outSize, out);
            if (KvapiFailed(r))
            {
                error = std::string("compression failed: ") + KvapiResult2Str(r);
                return false;
            }
            stream.resize(static_cast<size_t>(outSize));
            frame = std::move(stream);
        }
        frames.push_back(std::move(frame));
    }
    return true;
}

bool WriteKvsdiRecording(const std::string& path, const KvsdiRecordingOptions& o, std::string& error)
{
    std::vector<std::vector<uint8_t>> frames;
    return GenerateKvsdiFrames(o, frames, error) && WriteKvsdiFrames(path, o, frames, error);
}

// Checks the options again because callers may bring their own frames. The count written is that
// of the vector, not o.frames.
bool WriteKvsdiFrames(const std::string& path, const KvsdiRecordingOptions& o,
                      const std::vector<std::vector<uint8_t>>& frames, std::string& error)
{
    if (!CheckOptions(o, error))
        return false;
    KvsdiHeader header;
    header.version = o.version;
    header.fileCode = VidStdToKvsdiCode(o.vidStd);
    header.flags = KvsdiFormatToFlags((o.active ? KVAPI_SDIFMT_ACTIVE : KVAPI_SDIFMT_FULL) | WidthFormat(o.bits), o.compressed);
    // Without o.count both fields keep the header's defaults. With it, three frames give a count
    // of 3 and the size of the first.
    if (o.count)
    {
        header.frameSize = frames.empty() ? 0 : static_cast<uint32_t>(frames[0].size());
        header.frameCount = static_cast<uint32_t>(frames.size());
    }
    uint8_t head[kKvsdiHeaderSizeV1];
    WriteKvsdiHeader(header, head);
    // The spans point into head and frames without copying, so both must outlive the write.
    std::vector<std::span<const uint8_t>> parts{std::span<const uint8_t>(head, static_cast<size_t>(header.Size()))};
    for (const auto& frame : frames)
        parts.emplace_back(frame);
    const XpReplaceFileResult written = XpReplaceFile(path, parts, false);
    if (!written.ok)
    {
        error = "cannot " + written.Reason(path);
        return false;
    }
    return true;
}
