/*
 * Turns a recording on disk into full frames of 10-bit words, repeated without end. Open checks
 * the header, fills m_Offsets with the start of each frame plus the end of the last, and reads
 * frame 0 as a final check; these fields then stay fixed. Frame maps a schedule index to a
 * recorded frame, looks among the recent ones and on a miss calls ReadFrame, which reads the
 * stored bytes, decodes compressed ones and widens the symbols. The codec, the scratch buffers and
 * the recent list are shared between callers and guarded by m_Mutex.
 */
#include "signal/KvsdiSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <kvapi/KvSdiSymbolPtr.h>

#include "frame/KvsdiFormat.h"

namespace {

// Transfers of the card read the same few frames several times (one per region and port); a looped
// recording shorter than this is decoded once.
constexpr size_t kRecentFrames = 8;

// The 16-bit flag wins over the 10-bit one; with neither set the symbols are 8 bits wide.
int SymbolBits(int flags)
{
    return (flags & KVSDI_FLAG_16BIT) != 0 ? 16 : (flags & KVSDI_FLAG_10BIT) != 0 ? 10 : 8;
}

std::string Hex(int v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", static_cast<unsigned>(v));
    return text;
}

}  // namespace

// Also runs when Open gives up halfway, so its error returns need no close of their own; m_Fd is
// still -1 if the open itself failed.
KvsdiSource::~KvsdiSource()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

// Reads exactly `size` bytes or fails. pread takes its own offset, so no file position is shared
// between threads. A size of 0 succeeds, which lets an empty file reach the header parser and be
// reported as too short.
bool KvsdiSource::ReadAt(int64_t offset, uint8_t* dst, size_t size) const
{
    while (size > 0) {
        const ssize_t got = ::pread(m_Fd, dst, size, static_cast<off_t>(offset));
        // A signal may interrupt the call before any byte arrives; that is no error. A result of 0
        // is the end of the file and does fail, since the caller wanted more.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        dst += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

std::shared_ptr<KvsdiSource> KvsdiSource::Open(const std::string& path, std::string& error)
{
    std::shared_ptr<KvsdiSource> s(new KvsdiSource());
    s->m_Path = path;
    auto fail = [&](const std::string& what) {
        error = path + ": " + what;
        return nullptr;
    };
    // Not blocking: a path naming a FIFO or a device must give an error, not wait for a writer.
    s->m_Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (s->m_Fd < 0)
        return fail(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(s->m_Fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail("not a regular file");
    const int64_t fileSize = st.st_size;

    // At most a version 1 header is read; a shorter file gives fewer bytes, and the parser decides
    // from headBytes whether they are enough.
    uint8_t head[kKvsdiHeaderSizeV1] = {};
    const size_t headBytes = static_cast<size_t>(std::min<int64_t>(fileSize, kKvsdiHeaderSizeV1));
    if (!s->ReadAt(0, head, headBytes))
        return fail("cannot be read");
    KvsdiHeader header;
    switch (ParseKvsdiHeader(head, headBytes, header)) {
    case KvsdiHeaderStatus::Ok: break;
    case KvsdiHeaderStatus::Short: return fail("truncated: shorter than the recording header");
    case KvsdiHeaderStatus::BadMagic: return fail("not a KVSDI recording");
    case KvsdiHeaderStatus::BadVersion: return fail("unknown KVSDI version " + std::to_string(head[12]));
    }
    s->m_VidStd = KvsdiCodeToVidStd(header.fileCode);
    // The order matters: a negative code never reaches the lookup, and m_Info is looked at only
    // after the lookup succeeded.
    if (s->m_VidStd < 0 || KvapiFailed(KvapiGetVidStdInfo(s->m_VidStd, s->m_Info)) || s->m_Info.m_NumSymsPerFrame <= 0)
        return fail("unknown video standard code " + std::to_string(header.fileCode));
    s->m_Flags = header.flags;
    s->m_Compressed = (header.flags & KVSDI_FLAG_COMPRESSED) != 0;
    // An input carries the whole signal; a recording of the active lines alone has no blanking to send.
    if ((header.flags & KVSDI_FLAG_LAYOUT_MASK) != KVSDI_FLAG_FULL)
        return fail("holds active lines only (flags " + Hex(header.flags) + "); an input needs full frames");
    if (s->m_Compressed && !KvVidStdIsSdFamily(s->m_VidStd))
        return fail("compressed frames of a standard other than 525 or 625 lines");
    s->m_Format = KvsdiFlagsToFormat(header.flags, s->m_VidStd);

    const int64_t length = KvsdiFrameLength(s->m_VidStd, header.flags);
    const int64_t body = fileSize - header.Size();
    // With this first entry FrameCount() is 0, and each end pushed later raises it by one, so the
    // decoding loop below can use it as a running count.
    s->m_Offsets.push_back(header.Size());
    if (!s->m_Compressed) {
        // Cutting 100 bytes from a file of two counted frames leaves whole = 1, which is below the
        // count of 2 and is refused. Extra bytes behind a counted number of frames are accepted
        // and ignored.
        const int64_t whole = body / length;
        if (header.frameCount > 0 && whole < header.frameCount)
            return fail("truncated: the header gives " + std::to_string(header.frameCount) + " frames, the file holds " +
                        std::to_string(whole) + " whole frames of " + std::to_string(length) + " bytes");
        // A header count only lowers what the file holds (writers may store 0); without one, bytes
        // after the last whole frame are a frame cut short.
        if (header.frameCount == 0 && body % length != 0)
            return fail("truncated: " + std::to_string(body % length) + " bytes after the last whole frame of " +
                        std::to_string(length) + " bytes");
        const int64_t frames = header.frameCount > 0 ? header.frameCount : whole;
        // Each pushed value is the end of frame i - 1 and also the start of frame i; the last one
        // only closes the last frame.
        for (int64_t i = 1; i <= frames; ++i)
            s->m_Offsets.push_back(header.Size() + i * length);
    } else {
        // Compressed frames differ in length: find each one by decoding it.
        s->m_Codec = std::make_unique<KvSdi>();
        // The length of a compressed frame is not known beforehand, so the largest possible one is
        // offered to the codec, cut at the end of the file.
        const int64_t room = KvsdiMaxCompressedLength(s->m_VidStd);
        // Decoded to the stream's own width, as the reader of the frames below does.
        const SdiFrameFormat out = s->m_Format;
        std::vector<uint8_t> frame(static_cast<size_t>(KvSdiUtility::GetFrameSize(out)));
        int64_t at = header.Size();
        while (at < fileSize && (header.frameCount == 0 || s->FrameCount() < header.frameCount)) {
            s->m_Stored.resize(static_cast<size_t>(std::min(room, fileSize - at)));
            if (!s->ReadAt(at, s->m_Stored.data(), s->m_Stored.size()))
                return fail("cannot be read at byte " + std::to_string(at));
            // Both sizes go in as the room available and come back as what was used: inSize is
            // then the true length of the compressed frame.
            int inSize = static_cast<int>(s->m_Stored.size()), outSize = static_cast<int>(frame.size());
            const KVAPI_RESULT r = s->m_Codec->ConvertFrame(s->m_Stored.data(), inSize, s->m_Format | KVAPI_SDIFMT_COMPRESSED,
                                                            frame.data(), outSize, out);
            // An inSize of 0 must be refused as well, or `at` would stand still and the loop would
            // not end.
            if (KvapiFailed(r) || inSize <= 0 || outSize != static_cast<int>(frame.size()))
                return fail("compressed frame " + std::to_string(s->FrameCount()) + " at byte " + std::to_string(at) +
                            " cannot be decoded (" + KvapiResult2Str(r) + "): damaged or truncated");
            at += inSize;
            s->m_Offsets.push_back(at);
        }
        if (header.frameCount > 0 && s->FrameCount() < header.frameCount)
            return fail("truncated: the header gives " + std::to_string(header.frameCount) + " frames, the file holds " +
                        std::to_string(s->FrameCount()));
    }
    // Frame takes the index modulo FrameCount(), so a source without frames must not leave this
    // function.
    if (s->FrameCount() <= 0)
        return fail("holds no frame");

    std::vector<uint16_t> first;
    std::string why;
    if (!s->ReadFrame(0, first, why))
        return fail(why);
    // A frame starts with the EAV of the first line (both streams of HD interleaved); anything else
    // means the file is not what its header says.
    const int streams = s->m_Info.m_IsHd ? 2 : 1;
    // Only the top 8 bits are compared, so 8-bit recordings pass too: 0x3FC >> 2 is 0xFF. SD needs
    // FF 00 00 in its first three words; HD needs FF FF 00 00 00 00 in its first six.
    bool synced = true;
    for (int k = 0; k < 3 * streams; ++k)
        synced = synced && (first[static_cast<size_t>(k)] >> 2) == (k < streams ? 0xFF : 0x00);
    if (!synced)
        return fail("frame 0 does not start with a timing reference: not a full " +
                    std::string(KvapiVidStd2Str(s->m_VidStd)) + " frame");
    // Taken from frame 0 alone and given to every frame delivered later.
    s->m_PayloadId = FindPayloadId(s->m_Info, first.data());
    return s;
}

// Holds m_Mutex from start to end because the codec and the scratch buffers are used throughout.
// The mutex is not recursive, so a caller must not hold it.
bool KvsdiSource::ReadFrame(int64_t n, std::vector<uint16_t>& words, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (n < 0 || n >= FrameCount()) {
        error = m_Path + ": no frame " + std::to_string(n);
        return false;
    }
    const int64_t at = m_Offsets[static_cast<size_t>(n)];
    // The entry behind the last frame makes this subtraction valid for every n that passed the
    // range check.
    m_Stored.resize(static_cast<size_t>(m_Offsets[static_cast<size_t>(n) + 1] - at));
    if (!ReadAt(at, m_Stored.data(), m_Stored.size())) {
        error = m_Path + ": frame " + std::to_string(n) + " cannot be read (the file changed?)";
        return false;
    }
    const size_t symbols = static_cast<size_t>(m_Info.m_NumSymsPerFrame);
    words.resize(symbols);
    const uint8_t* stored = m_Stored.data();
    if (m_Compressed) {
        m_Decoded.resize(static_cast<size_t>(KvSdiUtility::GetFrameSize(m_Format)));
        int inSize = static_cast<int>(m_Stored.size());
        int outSize = static_cast<int>(m_Decoded.size());
        const KVAPI_RESULT r = m_Codec->ConvertFrame(m_Stored.data(), inSize, m_Format | KVAPI_SDIFMT_COMPRESSED,
                                                     m_Decoded.data(), outSize, m_Format);
        // A decoded frame of another size would leave stale or absent symbols for the loop below
        // to read.
        if (KvapiFailed(r) || outSize != static_cast<int>(m_Decoded.size())) {
            error = m_Path + ": frame " + std::to_string(n) + " cannot be decoded (" + KvapiResult2Str(r) + ")";
            return false;
        }
        stored = m_Decoded.data();
    }
    // Decoding keeps the width given by the flags, so SymbolBits fits both the file's bytes and
    // the decoded ones. The cast only satisfies the constructor; the symbols are just read here.
    const KvSdiSymbolPtr symbolsIn(const_cast<uint8_t*>(stored), SymbolBits(m_Flags), static_cast<int>(symbols));
    for (size_t i = 0; i < symbols; ++i)
        words[i] = static_cast<uint16_t>(symbolsIn.Get10(static_cast<int>(i)));
    return true;
}

// With 3 recorded frames, index 7 gives frame 1. The lock is taken twice, once to look and once to
// store, with ReadFrame locking for itself in between.
std::shared_ptr<const SdiFrame> KvsdiSource::Frame(int64_t index, int link)
{
    if (index < 0 || link != 0)
        return nullptr;
    const int64_t n = index % FrameCount();
    {
        // The inner block ends this lock before ReadFrame takes the same mutex; holding it on
        // would deadlock.
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Recent.begin(); it != m_Recent.end(); ++it) {
            if ((*it)->m_Number == n) {
                // splice relinks the node without copying it, so the frame used last moves to the
                // front and the one unused for longest is at the back.
                m_Recent.splice(m_Recent.begin(), m_Recent, it);
                return m_Recent.front();
            }
        }
    }
    auto frame = std::make_shared<SdiFrame>();
    std::string error;
    if (!ReadFrame(n, frame->m_Words, error)) {
        // Counted, and said once: the input then reads as an unwritten buffer.
        if (m_ReadErrors.fetch_add(1) == 0)
            std::fprintf(stderr, "kvsim: %s\n", error.c_str());
        return nullptr;
    }
    frame->m_Info = m_Info;
    frame->m_Number = n;
    frame->m_PayloadId = m_PayloadId;
    // Looked up again because the lock was free during decoding; without this the list could hold
    // the same frame twice.
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& f : m_Recent) {
        if (f->m_Number == n)
            return f;  // decoded meanwhile by another transfer
    }
    m_Recent.push_front(frame);
    // One frame is added at a time, so dropping one is enough. A dropped frame lives on while a
    // transfer still holds its pointer.
    if (m_Recent.size() > kRecentFrames)
        m_Recent.pop_back();
    return frame;
}

// Searches line by line, and in HD first one interleaved stream and then the other. The full
// 10-bit 0x3FF is required, so an 8-bit recording, where it reads 0x3FC, gives 0.
uint32_t KvsdiSource::FindPayloadId(const KvVidStdInfo& info, const uint16_t* words)
{
    const int streams = info.m_IsHd ? 2 : 1;
    const int perLine = info.m_NumSymsPerLine;
    for (int line = 0; line < info.m_NumLines; ++line) {
        const uint16_t* row = words + static_cast<int64_t>(line) * perLine;
        for (int s = 0; s < streams; ++s) {
            for (int i = s; i + 10 * streams < perLine; i += streams) {
                // Steps in words of one stream: in HD, w(1) is two places after w(0). The loop
                // bound keeps w(9), the last one read, inside the line.
                auto w = [&](int k) { return row[i + k * streams]; };
                if (w(0) != 0 || w(1) != 0x3FF || w(2) != 0x3FF || (w(3) & 0xFF) != 0x41 || (w(4) & 0xFF) != 0x01 ||
                    (w(5) & 0xFF) != 4)
                    continue;
                uint32_t id = 0;
                // Data words 0x81, 0x06, 0x00, 0x01 give 0x01000681: the parity bits are masked
                // off and the first byte lands lowest.
                for (int k = 0; k < 4; ++k)
                    id |= static_cast<uint32_t>(w(6 + k) & 0xFF) << (8 * k);
                return id;
            }
        }
    }
    return 0;
}
