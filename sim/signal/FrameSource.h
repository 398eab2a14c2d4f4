#pragma once
// What feeds a simulated input: complete raw SDI frames (16-bit words, one 10-bit symbol each, lines in
// wire order from the EAV group) of one per-link standard, frame i of the source's schedule on
// request. Frames are immutable once made and shared by every buffer and port that holds them.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "signal/SdiSignalContent.h"

class SdiSignalGenerator;

struct SdiTransferPlan;
struct SdiFrameBase;

// A frame is either whole (m_Words holds every line) or layered: the lines it shares with a base
// raster of its source point there, and m_Words holds only the lines of its own. A source's frames
// differ from each other in a few lines (the burn-in, the packets of the vertical blanking, the CRC
// words after them) and in the HANC of the lines that carry audio, so a layered frame costs those
// lines, and a transfer of a region no own line touches is a copy of the base's packed form.
struct SdiFrame {
    KvVidStdInfo m_Info{};
    int64_t m_Number = 0;        // the source's frame index
    int m_Link = 0;
    uint32_t m_PayloadId = 0;    // ST 352 word the frame carries (byte 1 in bits 0-7), 0 when none
    std::vector<uint16_t> m_Words;

    // Layered form: per line, -1 for the base's line or the offset of the line's own words in m_Words,
    // and which parts of an own line differ from the base (kHancDiffers: EAV group to SAV;
    // kActiveDiffers: the words after the SAV).
    static constexpr uint8_t kHancDiffers = 1, kActiveDiffers = 2;
    std::shared_ptr<const SdiFrameBase> m_Base;
    std::vector<int64_t> m_RowAt;
    std::vector<uint8_t> m_RowDiffers;

    bool Layered() const { return m_Base != nullptr; }
    // Words of line `row` (0-based), whole.
    const uint16_t* Row(int row) const;
    // Every word of the frame in wire order.
    void CopyWords(uint16_t* out) const;
    std::vector<uint16_t> Words() const;

    // A frame of `words` as lines shared with `base` where they are equal, own lines elsewhere.
    // `storage` is reused for the own lines.
    // `asTemplate` (when given, with the base's own) marks the lines whose active words are known to
    // equal those of a raster both were made from: where both say so, the words are not compared.
    static std::shared_ptr<SdiFrame> Layer(const std::shared_ptr<const SdiFrameBase>& base, const KvVidStdInfo& info,
                                           const uint16_t* words, std::vector<uint16_t> storage = {},
                                           const std::vector<uint8_t>* asTemplate = nullptr);
};

// The raster a source's layered frames share, with the packed forms of its regions made so far.
struct SdiFrameBase {
    KvVidStdInfo m_Info{};
    std::vector<uint16_t> m_Words;
    std::vector<uint8_t> m_ActiveAsTemplate;  // see SdiFrame::Layer

    explicit SdiFrameBase(const KvVidStdInfo& info, const uint16_t* words, std::vector<uint8_t> asTemplate = {});
    // The base's bytes of a planned region (made on first use, kept for the next frames).
    std::shared_ptr<const std::vector<uint8_t>> Packed(const SdiTransferPlan& plan) const;

private:
    mutable std::mutex m_Mutex;
    mutable std::list<std::pair<std::vector<int64_t>, std::shared_ptr<const std::vector<uint8_t>>>> m_Packed;
};

// Packs a planned region of a frame into dst (at most room bytes; returns the bytes written): a
// layered frame copies the base's packed form and packs its own lines over it where they lie on
// whole bytes, and packs line by line otherwise.
size_t SdiPackFrame(const SdiFrame& frame, const SdiTransferPlan& plan, uint8_t* dst, size_t room);

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The standard on the wire of each link (1080p50 for each link of a 2160p50 quad source).
    virtual int VidStd() const = 0;
    virtual int Links() const { return 1; }
    virtual uint32_t PayloadId(int link) const = 0;
    // Frame `index` (>= 0) of a link; null when it cannot be made.
    virtual std::shared_ptr<const SdiFrame> Frame(int64_t index, int link) = 0;
    // What a receiver detects on the cable of a link: the standard, the ST 352 word and the link word
    // (0 SD, HD and 3G, 2 one 6G link, 3 one 12G link). A single-link source sends its frames as they
    // are; a 12G source sends one 2160-line signal that the card also delivers as four 3G sub-images.
    struct Wire {
        int m_VidStd = -1;
        uint32_t m_PayloadId = 0;
        int m_LinkWord = 0;
    };
    virtual Wire OnWire(int link) const { return {VidStd(), PayloadId(link), 0}; }
    // A live source fixes the frame's content when the card completes it (null: made on request).
    virtual std::shared_ptr<const SdiFrame> Capture(int64_t index, int link)
    {
        (void)index;
        (void)link;
        return nullptr;
    }
    // Readies what making a link's frames takes (storage, shared lines), so that the first frames of
    // a capture cost what later ones do. Called when a port that reads the link starts.
    virtual void Prepare(int link) { (void)link; }
};

// The card's test pattern: the generator's frames (75 % bars, 16 channels of tones with AES3 status,
// payload identifier, timecode and the other listed packets) with a frame-number burn-in: 32 blocks
// in the first active line of field 1, block k white when bit k of the frame index is set. The last
// few frames made are kept, so four ports and several transfers of one frame make it once.
class PatternSource : public FrameSource {
public:
    struct Options {
        int m_VidStd = KVAPI_VIDSTD_1080I50;
        // A 2160-line standard sent on four 3G links: 0 two-sample interleave, 1 square division; or
        // 3, one 12G link, which the card also delivers as the four two-sample-interleave sub-images
        // (its internal companion ports).
        int m_LinkStd = -1;
        bool m_BurnIn = true;
        // What the generated signal carries beyond its fixed packets; links 2 to 4 of a quad source
        // carry none.
        SdiSignalContent m_Content = SdiSignalContent::Card();
    };
    PatternSource();
    explicit PatternSource(const Options& options);
    ~PatternSource() override;

    bool Valid() const;
    int VidStd() const override;
    int Links() const override;
    uint32_t PayloadId(int link) const override;
    Wire OnWire(int link) const override;
    std::shared_ptr<const SdiFrame> Frame(int64_t index, int link) override;
    void Prepare(int link) override;
    // A standard change on the wire (the frames made before stay what they were).
    bool SetVidStd(int vidStd);

    // The burn-in: where it lies and what it says.
    static int BurnInLine(const KvVidStdInfo& info) { return info.m_Field1[2]; }
    static void PaintBurnIn(const KvVidStdInfo& info, int64_t number, uint16_t* words);
    // The 2160-line picture of a quad source: 10-bit Y, Cb or Cr (component 0, 1, 2) of pixel x of
    // picture line y (both 0-based), changing with both so that a misplaced sample shows.
    static uint16_t QuadSample(int x, int y, int component);
    // Where link word pairs come from: picture line (0-based) and pixel pair of link line m (0-based
    // active line) and link pixel pair j, by the card's own mapping.
    static void QuadSource(int linkStd, int link, int m, int j, int& line, int& pair);

    // -1 when the line carries no readable burn-in.
    static int64_t ReadBurnIn(const KvVidStdInfo& info, const uint16_t* words);
    // The same from the active words of the burn-in line alone (as a video transfer delivers them).
    static int64_t ReadBurnInActive(const KvVidStdInfo& info, const uint16_t* active, int wordsPerPixelPair = 4);

private:
    static void PaintLink(const KvVidStdInfo& info, int linkStd, int link, uint16_t* words);
    static bool ReplacePayloadId(const KvVidStdInfo& info, int line, uint32_t id, uint16_t* words);

    // What makes one link's frames; links are made at the same time (one transfer thread per port),
    // each under its own lock.
    struct Link {
        std::mutex m_Mutex;
        std::unique_ptr<SdiSignalGenerator> m_Generator;
        KvVidStdInfo m_Info{};
        uint32_t m_PayloadId = 0;
        std::vector<uint16_t> m_Words;                // the frame being made
        std::shared_ptr<const SdiFrameBase> m_Base;
        std::vector<std::vector<uint16_t>> m_Spares;  // storage of frames dropped from the recent ones, or
                                                      // made ahead (under the source's lock)
    };

    std::shared_ptr<const SdiFrame> Recent(int64_t index, int link);

    mutable std::mutex m_Mutex;
    Options m_Options;
    std::vector<std::shared_ptr<Link>> m_Links;
    KvVidStdInfo m_Info{};                                // of a link
    std::list<std::shared_ptr<const SdiFrame>> m_Recent;  // newest first
};

// An input fed by an output: the frame the output transmitted last when the input completes one.
class LoopbackSource : public FrameSource {
public:
    // transmitted(): the output's newest transmitted (serialised) frame, null while it sends nothing.
    LoopbackSource(int vidStd, std::function<std::shared_ptr<const SdiFrame>()> transmitted);
    int VidStd() const override { return m_VidStd; }
    uint32_t PayloadId(int link) const override;
    std::shared_ptr<const SdiFrame> Frame(int64_t index, int link) override;
    std::shared_ptr<const SdiFrame> Capture(int64_t index, int link) override { return Frame(index, link); }

private:
    int m_VidStd;
    std::function<std::shared_ptr<const SdiFrame>()> m_Transmitted;
};
