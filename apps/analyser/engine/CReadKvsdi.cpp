/*
 * Plays KVSDI files frame by frame, in sequence or by index, and loops at the end. ReadFrame opens
 * the file when needed; Open checks the header and derives the standard, format and frame length
 * that the later steps rely on. Uncompressed frames are found by arithmetic on the fixed frame
 * length, while compressed ones need an index that BuildFrameIndex makes by decoding the file
 * once. Both paths deliver through the one frame buffer, so a returned pointer holds only until
 * the next read or Close.
 */
#include "engine/CReadKvsdi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <kvapi/KvVidStd.h>

#include "RecordText.h"
#include "frame/KvsdiFormat.h"
#include "os/Xp.h"

namespace MxExamples {

namespace {

// Assembles the word low byte first whatever the host's byte order: FF 03 00 00 gives 0x000003FF.
// The casts keep the top byte from being shifted into a sign bit.
uint32_t WordAt(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Offset of the first timing reference of a 10-bit packed frame, or -1. SD frames start with the
// words 0x3FF 0x000 0x000 (one 32-bit word 0x000003FF); HD frames with 0x3FF 0x3FF 0x000 (0x000FFFFF)
// followed by the rest of an EAV whose XYZ word puts 0x8 or 0x4 into the next word's top bits.
int64_t FindTimingReference(const uint8_t* p, int n, bool sd)
{
    if (sd)
    {
        for (int k = 0; k + 4 <= n; k += 4)
            if (WordAt(p + k) == 0x000003FFu)
                return k;
        return -1;
    }
    // The bound is 8 bytes, not 4, because a match also reads the following word.
    for (int k = 0; k + 8 <= n; k += 4)
        if (WordAt(p + k) == 0x000FFFFFu)
        {
            const uint32_t next = WordAt(p + k + 4);
            if (next == 0x80000000u || next == 0x40000000u)
                return k;
        }
    return -1;
}

} // namespace

CReadKvsdi::CReadKvsdi()
{
    m_Log = [](const std::string& text) { GetXp()->LogOutput(text.c_str()); };
}

CReadKvsdi::~CReadKvsdi()
{
    Close();
}

void CReadKvsdi::SetPath(std::u16string path)
{
    m_Path = std::move(path);
    m_Logged = false;
    m_LastError.clear();
}

// Keeps the latest reason but logs only the first one for a path, so a file retried on every frame
// does not flood the log. SetPath arms the log again.
void CReadKvsdi::Fail(const std::string& reason)
{
    m_LastError = reason;
    if (!m_Logged && m_Log)
        m_Log("kvsdi " + Utf16ToUtf8(m_Path) + ": " + reason + "\n");
    m_Logged = true;
}

int CReadKvsdi::Close()
{
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    // Assigning new vectors gives the memory back, which clear() would not. Dropping the index
    // flag makes the next file get its own scan.
    m_CompressedBuf = std::vector<uint8_t>();
    m_FrameBuf = std::vector<uint8_t>();
    m_Index = std::vector<int64_t>();
    m_IndexBuilt = false;
    return 0;
}

bool CReadKvsdi::Seek(int64_t offset)
{
    return m_pFile && fseeko(m_pFile, static_cast<off_t>(offset), SEEK_SET) == 0;
}

size_t CReadKvsdi::ReadAt(uint8_t* buffer, size_t n)
{
    return m_pFile ? std::fread(buffer, 1, n, m_pFile) : 0;
}

// Returns the video standard, or one of the kOpen codes after a failure. For compressed files the
// frame count stays 0 until the index is built.
int CReadKvsdi::Open()
{
    Close();
    m_Standard = -1;
    m_Count = 0;
    m_HeaderCount = 0;
    m_FrameLength = 0;
    m_Samples = 0;
    // No index from 0 up equals -2 or -3, so the first read by index counts as a new frame.
    m_LastRead = -2;
    m_pFile = std::fopen(Utf16ToUtf8(m_Path).c_str(), "rb");
    if (!m_pFile)
    {
        Fail(std::string("cannot be opened: ") + std::strerror(errno));
        return kOpenFailed;
    }
    if (fseeko(m_pFile, 0, SEEK_END) != 0 || (m_FileSize = ftello(m_pFile)) < 0 || !Seek(0))
    {
        Fail("cannot be read");
        Close();
        return kOpenFailed;
    }
    m_Current = 0;

    uint8_t head[kKvsdiHeaderSizeV1];
    if (ReadAt(head, sizeof(head)) < sizeof(head))
    {
        Fail("shorter than a header");
        Close();
        return kOpenShort;
    }
    KvsdiHeader header;
    switch (ParseKvsdiHeader(head, sizeof(head), header))
    {
    case KvsdiHeaderStatus::Ok:
        break;
    case KvsdiHeaderStatus::BadMagic:
        Fail("not a KVSDI file");
        Close();
        return kOpenInvalid;
    default:
        Fail("unknown KVSDI version " + std::to_string(head[12]));
        Close();
        return kOpenInvalid;
    }
    m_HeaderSize = header.Size();
    const int standard = KvsdiCodeToVidStd(header.fileCode);
    if (standard < 0)
    {
        Fail("unknown video standard code " + std::to_string(header.fileCode));
        Close();
        return kOpenInvalid;
    }
    m_Compressed = (header.flags & KVSDI_FLAG_COMPRESSED) != 0;
    if (m_Compressed && !KvVidStdIsSdFamily(standard))
    {
        Fail("compressed frames of a standard other than 525 or 625 lines");
        Close();
        return kOpenInvalid;
    }
    m_Format = KvsdiFlagsToFormat(header.flags, standard);
    m_Standard = standard;
    KvVidStdInfo info{};
    if (KvapiSucceeded(KvapiGetVidStdInfo(standard, info)))
    {
        m_Samples = info.m_NumSymsPerFrame;
        // Period in milliseconds: 25 frames a second give 40. The test avoids a division by zero.
        if (info.m_Fps != 0.0)
            m_FramePeriod = 1000.0 / info.m_Fps;
    }
    m_FrameLength = KvsdiFrameLength(standard, header.flags);
    // The header's real size can differ from the bytes read above, so the position is set to the
    // first frame explicitly.
    if (!Seek(m_HeaderSize))
    {
        Fail("cannot be read");
        Close();
        return kOpenInvalid;
    }
    m_HeaderCount = header.frameCount;
    if (!m_Compressed && m_FrameLength > 0)
    {
        // Whole frames the file holds; a header count only lowers it (a writer stores 0).
        const int64_t fit = (m_FileSize - m_HeaderSize) / m_FrameLength;
        // A header count of 100 with room for 80 frames gives 80; a partial frame at the end is
        // not counted.
        m_Count = m_HeaderCount > 0 ? std::min(m_HeaderCount, fit) : fit;
    }
    return m_Standard;
}

bool CReadKvsdi::Decode(int64_t offset, int& consumed, int& outBytes)
{
    if (!Seek(offset))
        return false;
    // Fills the whole buffer, since the frame's length is not known beforehand; the read usually
    // runs past its end, so the file position means nothing afterwards.
    const size_t got = ReadAt(m_CompressedBuf.data(), m_CompressedBuf.size());
    if (got == 0)
        return false;
    int inSize = static_cast<int>(got);
    int outSize = static_cast<int>(m_FrameBuf.size());
    const KVAPI_RESULT r = m_Convert.ConvertFrame(m_CompressedBuf.data(), inSize, m_Format | KVAPI_SDIFMT_COMPRESSED,
                                                  m_FrameBuf.data(), outSize, m_Format);
    // inSize comes back as the bytes the frame took. Zero must count as a failure, or the index
    // scan would stay at the same offset for ever.
    if (KvapiFailed(r) || inSize <= 0)
    {
        Fail(std::string("Error in m_Convert.ConvertFrame: ") + KvapiResult2Str(r));
        return false;
    }
    consumed = inSize;
    outBytes = outSize;
    return true;
}

bool CReadKvsdi::BuildFrameIndex()
{
    // Set before the work, so a failed scan is not repeated on each read; Close clears it.
    m_IndexBuilt = true;
    m_Index.clear();
    if (!m_pFile || !m_Compressed || m_FrameLength <= 0)
        return false;
    if (m_FrameBuf.size() != static_cast<size_t>(m_FrameLength))
        m_FrameBuf.assign(static_cast<size_t>(m_FrameLength), 0);
    if (m_CompressedBuf.empty())
    {
        // Room for the longest frame the codec can produce, but never more than the file holds.
        const int64_t room = std::min<int64_t>(KvsdiMaxCompressedLength(m_Standard), m_FileSize - m_HeaderSize);
        if (room <= 0)
            return false;
        m_CompressedBuf.assign(static_cast<size_t>(room), 0);
    }
    int64_t offset = m_HeaderSize;
    // Each frame's start is known only once the one before it has been decoded. A frame that fails
    // ends the index, and those before it remain playable.
    while (offset < m_FileSize && (m_HeaderCount == 0 || static_cast<int64_t>(m_Index.size()) < m_HeaderCount))
    {
        int consumed = 0, out = 0;
        if (!Decode(offset, consumed, out))
            break;
        m_Index.push_back(offset);
        offset += consumed;
    }
    m_Count = static_cast<int64_t>(m_Index.size());
    if (m_Count == 0 && m_LastError.empty())
        Fail("no compressed frame decodes");
    return m_Count > 0;
}

void CReadKvsdi::Rewind()
{
    // The next call starts with frame 0, as playback loops.
    m_Current = 0;
    Seek(m_HeaderSize);
}

// An index of -1 reads the current frame and steps on; 0 or above goes to that frame without
// stepping. Null means an error or the end, with bytes set to 0.
uint8_t* CReadKvsdi::ReadFrame(int& bytes, int& delivered, int64_t index)
{
    delivered = 1;
    bytes = 0;
    if (!m_pFile)
    {
        m_Current = 0;
        const int r = Open();
        if (r == kOpenFailed || r == kOpenShort || r == kOpenInvalid)
            return nullptr;
    }
    if (m_FrameLength <= 0)
        return nullptr;

    bool end = false;
    if (m_Compressed)
    {
        if (index >= 0)
            m_Current = index;
        if (!m_IndexBuilt)
            BuildFrameIndex();
        if (m_Index.empty())
            return nullptr;
        if (m_Current >= m_Count || m_Current < 0)
            end = true;
        else
        {
            int consumed = 0, out = 0;
            const int64_t offset = m_Index[static_cast<size_t>(m_Current)];
            if (Decode(offset, consumed, out))
            {
                Seek(offset + consumed);
                bytes = out;
                m_LastRead = m_Current;
            }
            else
                end = true;
        }
    }
    else
    {
        if (m_Count == 0)
        {
            if (m_LastError.empty())
                Fail("holds no whole frame");
            return nullptr;
        }
        if (index >= 0)
        {
            m_Current = index;
            // With frame 7 read last, index 7 gives 0, index 6 gives -1 and index 8 gives 1.
            delivered = m_Current == m_LastRead ? 0 : m_Current == m_LastRead - 1 ? -1 : 1;
            // Seeking past the end of a file succeeds, so an index too high shows up only as a
            // short read below.
            if (!Seek(m_HeaderSize + index * static_cast<int64_t>(m_FrameLength)))
                end = true;
        }
        if (!end)
        {
            if (m_FrameBuf.size() != static_cast<size_t>(m_FrameLength))
                m_FrameBuf.assign(static_cast<size_t>(m_FrameLength), 0);
            bytes = ReadRawFrame(m_FrameBuf.data(), m_FrameLength, 3);
            if (bytes < m_FrameLength)
                end = true;
            else
                m_LastRead = m_Current;
        }
    }
    if (!end && index == -1)
        ++m_Current;
    if (end)
    {
        // Running out of frames and a failed read end alike: this call gives null, and the next
        // sequential one starts over at frame 0.
        Rewind();
        bytes = 0;
        return nullptr;
    }
    return m_FrameBuf.data();
}

// Reads n bytes and, in mode 3 with 10-bit data, shifts them so that the frame starts at its
// timing reference. The result can be below n when the file ends.
int CReadKvsdi::ReadRawFrame(uint8_t* buffer, int n, int mode)
{
    if (buffer == nullptr || n <= 0)
        return 0;
    const int got = static_cast<int>(ReadAt(buffer, static_cast<size_t>(n)));
    if (mode != 3 || got < n || (m_Format & KVAPI_SDIFMT_WIDTH_MASK) != KVAPI_SDIFMT_10BIT)
        return got;
    const bool sd = KvVidStdIsSdFamily(m_Standard);
    if (sd && WordAt(buffer) == 0x000003FFu)
        return n;
    const int64_t k = FindTimingReference(buffer, n, sd);
    if (k == 0)
        return n;
    // Without any reference the block is dropped and the next n bytes are taken as they come.
    if (k < 0)
        return static_cast<int>(ReadAt(buffer, static_cast<size_t>(n)));
    // With n = 1000 and k = 40, the last 960 bytes move to the front and 40 more are read behind
    // them. The file then stands at the next frame's start, so later sequential reads are aligned
    // already.
    std::memmove(buffer, buffer + k, static_cast<size_t>(n - k));
    return static_cast<int>(n - k) + static_cast<int>(ReadAt(buffer + (n - k), static_cast<size_t>(k)));
}

} // namespace MxExamples
