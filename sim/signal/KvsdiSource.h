#pragma once
// An input fed by a .kvsdi recording: the file's frames in order, looped, each as the full SDI frame
// the card would receive. The file is checked when the source is opened (header, standard, layout,
// whole frames, every compressed frame decodable, a timing reference at the start of the first frame),
// so a bad recording is refused when the configuration is read, not when a transfer meets it.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kvapi/KvSdi.h>
#include <kvapi/KvVidStd.h>

#include "signal/FrameSource.h"

class KvsdiSource : public FrameSource {
public:
    // Null with the reason in `error` when the file cannot feed an input.
    static std::shared_ptr<KvsdiSource> Open(const std::string& path, std::string& error);
    ~KvsdiSource() override;
    KvsdiSource(const KvsdiSource&) = delete;
    KvsdiSource& operator=(const KvsdiSource&) = delete;

    int VidStd() const override { return m_VidStd; }
    uint32_t PayloadId(int link) const override { return link == 0 ? m_PayloadId : 0; }
    // Frame `index` of the schedule is the recording's frame index mod FrameCount(); m_Number holds the
    // recording's index, so the frames of later passes are the ones made for the first. Null when the
    // file can no longer be read there (changed after it was opened); that is counted in ReadErrors().
    std::shared_ptr<const SdiFrame> Frame(int64_t index, int link) override;

    int64_t FrameCount() const { return static_cast<int64_t>(m_Offsets.size()) - 1; }
    const std::string& Path() const { return m_Path; }
    int64_t ReadErrors() const { return m_ReadErrors.load(); }
    // The recording's frame `n` (0-based) decoded to 10-bit words; false with a reason.
    bool ReadFrame(int64_t n, std::vector<uint16_t>& words, std::string& error);

    // The ST 352 word of the first payload identifier packet in a frame (byte 1 in bits 0-7), 0 when
    // the frame carries none.
    static uint32_t FindPayloadId(const KvVidStdInfo& info, const uint16_t* words);

private:
    KvsdiSource() = default;
    bool ReadAt(int64_t offset, uint8_t* dst, size_t size) const;

    std::string m_Path;
    int m_Fd = -1;
    int m_VidStd = -1;
    KvVidStdInfo m_Info{};
    int m_Flags = 0;
    bool m_Compressed = false;
    SdiFrameFormat m_Format = 0;        // of the stored frames (without the compressed bit)
    std::vector<int64_t> m_Offsets;     // where each frame starts, then the end of the last
    uint32_t m_PayloadId = 0;
    std::atomic<int64_t> m_ReadErrors{0};

    std::mutex m_Mutex;                 // the codec, the scratch buffer and the recent frames
    std::unique_ptr<KvSdi> m_Codec;
    std::vector<uint8_t> m_Stored;      // a frame as the file holds it
    std::vector<uint8_t> m_Decoded;     // a compressed one decoded
    std::list<std::shared_ptr<const SdiFrame>> m_Recent;  // newest first
};
