#pragma once
// Reader of raw SDI recordings (".kvsdi") for the file-input thread of an analyser instance. The file
// is outside input: every header field is checked, nothing is sized from the header's frame count
// beyond what the file can hold, and each refusal or decoding error is kept as text and logged once
// per file (the thread retries every few milliseconds).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kvapi/KvSdi.h>

namespace MxExamples {

class CReadKvsdi
{
public:
    // Answers of Open besides a video standard.
    static constexpr int kOpenFailed = 0;
    static constexpr int kOpenShort = 1;
    static constexpr int kOpenInvalid = 2;

    CReadKvsdi();
    ~CReadKvsdi();
    CReadKvsdi(const CReadKvsdi&) = delete;
    CReadKvsdi& operator=(const CReadKvsdi&) = delete;

    // Closes the file and frees the buffers and the index; 0.
    int Close();
    // Opens the path and reads the header: the file's video standard, or kOpenFailed (cannot be
    // opened), kOpenShort (under 24 bytes), kOpenInvalid (magic, version, file code, or compression of
    // a standard the codec does not handle).
    int Open();
    // One uncompressed frame (bytes = its length), or null at the end of the file (the next call
    // starts again with frame 0) or when the file cannot be played. index: the frame to read, -1 the
    // next one. delivered: 1 a new frame, 0 the same as the previous call, -1 the one before it
    // (uncompressed files; compressed files always give 1).
    uint8_t* ReadFrame(int& bytes, int& delivered, int64_t index);
    // Scans a compressed file once for the offset of every frame. False when no frame decodes.
    bool BuildFrameIndex();
    // Reads one uncompressed frame of n bytes into buffer; mode 3 realigns 10-bit packed frames on
    // their first timing reference. Answers the bytes in the buffer.
    int ReadRawFrame(uint8_t* buffer, int n, int mode);

    void SetPath(std::u16string path);
    const std::u16string& Path() const { return m_Path; }
    void SetLog(std::function<void(const std::string&)> log) { m_Log = std::move(log); }

    int Standard() const { return m_Standard; }
    int HeaderSize() const { return m_HeaderSize; }
    SdiFrameFormat Format() const { return m_Format; }
    bool Compressed() const { return m_Compressed; }
    int FrameLength() const { return m_FrameLength; }
    double FramePeriod() const { return m_FramePeriod; }
    int64_t Current() const { return m_Current; }
    int64_t Count() const { return m_Count; }
    int64_t FileSize() const { return m_FileSize; }
    // Why the file does not play, or the last decoding error; empty when none.
    const std::string& LastError() const { return m_LastError; }

    int m_PathChanged = 0; // set by the file-input thread when the path changed

private:
    void Fail(const std::string& reason);
    bool Seek(int64_t offset);
    size_t ReadAt(uint8_t* buffer, size_t n);
    void Rewind();
    bool Decode(int64_t offset, int& consumed, int& outBytes);

    std::u16string m_Path;
    KvSdi m_Convert;
    std::function<void(const std::string&)> m_Log;
    std::FILE* m_pFile = nullptr;
    int m_Standard = -1;
    int m_HeaderSize = 0;
    SdiFrameFormat m_Format = 0;
    bool m_Compressed = false;
    int m_Samples = 0;
    int m_FrameLength = 0;
    double m_FramePeriod = 0.0;
    int64_t m_Current = 0;
    int64_t m_Count = 0;
    int64_t m_HeaderCount = 0;
    int64_t m_FileSize = 0;
    int64_t m_LastRead = -2; // frame the previous call delivered; per reader, as instances read in parallel
    bool m_IndexBuilt = false;
    std::vector<int64_t> m_Index;
    std::vector<uint8_t> m_FrameBuf;
    std::vector<uint8_t> m_CompressedBuf;
    std::string m_LastError;
    bool m_Logged = false;
};

} // namespace MxExamples
