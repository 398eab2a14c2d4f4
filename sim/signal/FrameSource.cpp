#include "signal/FrameSource.h"

#include "frame/SdiPayloadId.h"
#include "signal/SdiSignalGenerator.h"

namespace {

constexpr int kBurnInBlocks = 32;
constexpr size_t kRecentFrames = 6;
// Storage kept per link: a frame for each recent one and the one being made. Fresh storage of a whole
// raster costs tens of milliseconds in page faults, more than making the frame.
constexpr size_t kSpareFrames = kRecentFrames + 1;
constexpr uint16_t kWhiteY = 940, kBlackY = 64, kNeutralC = 512;

// Pixel pairs of one burn-in block.
int BlockPairs(const KvVidStdInfo& info)
{
    return info.m_NumSymsActive / 4 / kBurnInBlocks;
}

}  // namespace

PatternSource::PatternSource() : PatternSource(Options{}) {}

PatternSource::PatternSource(const Options& options) : m_Options(options)
{
    SetVidStd(options.m_VidStd);
}

PatternSource::~PatternSource() = default;

bool PatternSource::Valid() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return !m_Links.empty();
}

int PatternSource::VidStd() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Info.m_VidStd;
}

int PatternSource::Links() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Links.size());
}

uint32_t PatternSource::PayloadId(int link) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return link >= 0 && static_cast<size_t>(link) < m_Links.size() ? m_Links[static_cast<size_t>(link)]->m_PayloadId : 0;
}

FrameSource::Wire PatternSource::OnWire(int link) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Wire w;
    if (link < 0 || static_cast<size_t>(link) >= m_Links.size())
        return w;
    if (m_Options.m_LinkStd == KVAPI_VIDLNK_4K_SMPTE2082 && KvVidStdIs4k(m_Options.m_VidStd)) {
        // One cable: the 12G signal itself on the first port; the companions carry its sub-images.
        if (link == 0)
            return {m_Options.m_VidStd, VidStd2PayloadId(m_Options.m_VidStd, KVAPI_VIDLNK_4K_SMPTE2082, 0, false), 3};
    }
    return {m_Info.m_VidStd, m_Links[static_cast<size_t>(link)]->m_PayloadId, 0};
}

uint16_t PatternSource::QuadSample(int x, int y, int component)
{
    switch (component) {
    case 0: return static_cast<uint16_t>(64 + (x * 3 + y * 7) % 877);
    case 1: return static_cast<uint16_t>(64 + (x / 2 * 5 + y * 11) % 897);
    default: return static_cast<uint16_t>(64 + (x / 2 * 13 + y * 3) % 897);
    }
}

void PatternSource::QuadSource(int linkStd, int link, int m, int j, int& line, int& pair)
{
    if (linkStd == 1) {
        // Square division: quadrants, link 0 top left, 1 top right, 2 bottom left, 3 bottom right.
        line = m + 1080 * (link / 2);
        pair = j + 960 * (link % 2);
    } else {
        // Two-sample interleave: odd picture lines (1-based) on links 0 and 1, even ones on links 2
        // and 3; pixel pairs alternate between the two links of a pair.
        line = 2 * m + (link / 2);
        pair = 2 * j + (link % 2);
    }
}

bool PatternSource::SetVidStd(int vidStd)
{
    const bool quad = KvVidStdIs4k(vidStd);
    if (quad && m_Options.m_LinkStd != 0 && m_Options.m_LinkStd != 1 && m_Options.m_LinkStd != KVAPI_VIDLNK_4K_SMPTE2082)
        return false;
    KvVidStdInfo link{};
    // A 12G signal's sub-images are those of two-sample interleave.
    const int linkStd = !quad ? -1 : m_Options.m_LinkStd == KVAPI_VIDLNK_4K_SMPTE2082 ? 0 : m_Options.m_LinkStd;
    if (KvapiFailed(KvapiGetVidStdInfo(quad ? KVAPI_VIDSTD_1080P50 + (vidStd - KVAPI_VIDSTD_2160P50) : vidStd, link)))
        return false;
    if (quad && vidStd != KVAPI_VIDSTD_2160P50)
        return false;  // the quad pattern is made for 2160p50
    std::vector<std::shared_ptr<Link>> links;
    for (int l = 0; l < (quad ? 4 : 1); ++l) {
        auto generator = std::make_unique<SdiSignalGenerator>(link.m_VidStd);
        if (!generator->Valid())
            return false;
        const KvVidStdInfo info = generator->Info();
        const bool burnIn = m_Options.m_BurnIn;
        if (l == 0)
            generator->SetContent(m_Options.m_Content);
        const uint32_t id = VidStd2PayloadId(vidStd, linkStd, l, false);
        const int idLine = generator->PayloadIdLine();
        if (quad) {
            // The link's share of the picture never changes; audio travels on the first link.
            generator->SetStaticPictureHook([info, linkStd, l](uint16_t* words) { PaintLink(info, linkStd, l, words); });
            generator->SetAudio(l == 0);
        }
        std::vector<int> painted;
        if (burnIn)
            painted.push_back(BurnInLine(info));
        generator->SetPictureHook(
            [info, quad, burnIn, id, idLine](int64_t n, uint16_t* words) {
                // The generator's identifier is that of a single link: each link of a quad says its own.
                if (quad)
                    ReplacePayloadId(info, idLine, id, words);
                if (burnIn)
                    PaintBurnIn(info, n, words);
            },
            std::move(painted));
        auto state = std::make_shared<Link>();
        state->m_Generator = std::move(generator);
        state->m_Info = info;
        state->m_PayloadId = id;
        links.push_back(std::move(state));
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Info = link;
    m_Links = std::move(links);
    m_Options.m_VidStd = vidStd;
    m_Recent.clear();
    return true;
}

void PatternSource::PaintLink(const KvVidStdInfo& info, int linkStd, int link, uint16_t* words)
{
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    const int first = info.m_Field1[2];
    for (int m = 0; m < info.m_Field1[3] - first + 1; ++m) {
        uint16_t* act = words + static_cast<int64_t>(first - 1 + m) * info.m_NumSymsPerLine + activeAt;
        for (int j = 0; j < info.m_NumSymsActive / 4; ++j) {
            int line = 0, pair = 0;
            QuadSource(linkStd, link, m, j, line, pair);
            act[4 * j] = QuadSample(2 * pair, line, 1);
            act[4 * j + 1] = QuadSample(2 * pair, line, 0);
            act[4 * j + 2] = QuadSample(2 * pair, line, 2);
            act[4 * j + 3] = QuadSample(2 * pair + 1, line, 0);
        }
    }
}

std::shared_ptr<const SdiFrame> PatternSource::Recent(int64_t index, int link)
{
    for (auto it = m_Recent.begin(); it != m_Recent.end(); ++it) {
        if ((*it)->m_Number == index && (*it)->m_Link == link) {
            m_Recent.splice(m_Recent.begin(), m_Recent, it);
            return m_Recent.front();
        }
    }
    return nullptr;
}

std::shared_ptr<const SdiFrame> PatternSource::Frame(int64_t index, int link)
{
    if (index < 0 || link < 0)
        return nullptr;
    std::shared_ptr<Link> state;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (static_cast<size_t>(link) >= m_Links.size())
            return nullptr;
        if (auto f = Recent(index, link))
            return f;
        state = m_Links[static_cast<size_t>(link)];
    }
    std::lock_guard<std::mutex> building(state->m_Mutex);
    std::vector<uint16_t> storage;
    {
        // Made by another transfer while this one waited for the link.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (auto f = Recent(index, link))
            return f;
        if (!state->m_Spares.empty()) {
            storage = std::move(state->m_Spares.back());
            state->m_Spares.pop_back();
        }
    }
    std::vector<uint16_t>& words = state->m_Words;
    SdiSignalGenerator& gen = *state->m_Generator;
    const bool over = !words.empty();
    words.resize(static_cast<size_t>(state->m_Info.m_NumSymsPerFrame));
    const KVAPI_RESULT built = over ? gen.BuildFrameOver(index, words.data(), words.size())
                                    : gen.BuildFrame(index, words.data(), words.size());
    if (KvapiFailed(built)) {
        words.clear();
        return nullptr;
    }
    // The first frame made is the base the later ones share their unchanged lines with.
    if (state->m_Base == nullptr)
        state->m_Base = std::make_shared<const SdiFrameBase>(state->m_Info, words.data(), gen.ActiveAsTemplate());
    std::shared_ptr<SdiFrame> frame =
        SdiFrame::Layer(state->m_Base, state->m_Info, words.data(), std::move(storage), &gen.ActiveAsTemplate());
    frame->m_Number = index;
    frame->m_Link = link;
    frame->m_PayloadId = state->m_PayloadId;

    std::lock_guard<std::mutex> lock(m_Mutex);
    if (static_cast<size_t>(link) >= m_Links.size() || m_Links[static_cast<size_t>(link)] != state)
        return frame;  // the standard changed meanwhile: the frame is not kept
    m_Recent.push_front(frame);
    if (m_Recent.size() > kRecentFrames * m_Links.size()) {
        // A frame no buffer or transfer holds any more gives its storage to its link's next one.
        const std::shared_ptr<const SdiFrame>& oldest = m_Recent.back();
        std::vector<std::vector<uint16_t>>& spares = m_Links[static_cast<size_t>(oldest->m_Link)]->m_Spares;
        if (oldest.use_count() == 1 && oldest->m_Words.capacity() > 0 && spares.size() < kSpareFrames)
            spares.push_back(std::move(std::const_pointer_cast<SdiFrame>(oldest)->m_Words));
        m_Recent.pop_back();
    }
    return frame;
}

void PatternSource::Prepare(int link)
{
    std::shared_ptr<Link> state;
    size_t have = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (link < 0 || static_cast<size_t>(link) >= m_Links.size())
            return;
        state = m_Links[static_cast<size_t>(link)];
        have = state->m_Spares.size();
    }
    std::shared_ptr<const SdiFrameBase> base;
    {
        std::lock_guard<std::mutex> building(state->m_Mutex);
        base = state->m_Base;
    }
    // The first frame made is the base of the later ones and sizes the working raster.
    if (base == nullptr) {
        if (Frame(0, link) == nullptr)
            return;
        std::lock_guard<std::mutex> building(state->m_Mutex);
        base = state->m_Base;
        if (base == nullptr)
            return;  // the standard changed meanwhile
    }
    // Touched here, outside every lock, rather than page by page in the first transfers. Copies of
    // the base (their words are overwritten when used) are made in one move, where zeroing a raster
    // goes word by word in an unoptimised build.
    std::vector<std::vector<uint16_t>> made;
    for (size_t k = have; k < kSpareFrames; ++k)
        made.push_back(base->m_Words);
    std::lock_guard<std::mutex> lock(m_Mutex);
    while (!made.empty() && state->m_Spares.size() < kSpareFrames) {
        state->m_Spares.push_back(std::move(made.back()));
        made.pop_back();
    }
}

bool PatternSource::ReplacePayloadId(const KvVidStdInfo& info, int line, uint32_t id, uint16_t* words)
{
    if (line < 1 || line > info.m_NumLines)
        return false;
    const int streams = info.m_IsHd ? 2 : 1;
    uint16_t* row = words + static_cast<int64_t>(line - 1) * info.m_NumSymsPerLine;
    for (int s = 0; s < streams; ++s) {
        for (int i = info.m_NumSymsEav + s; i + 10 * streams < info.m_NumSymsPerLine; i += streams) {
            auto w = [&](int k) -> uint16_t& { return row[i + k * streams]; };
            if (w(0) != 0 || w(1) != 0x3FF || w(2) != 0x3FF || (w(3) & 0xFF) != 0x41 || (w(4) & 0xFF) != 0x01 ||
                (w(5) & 0xFF) != 4)
                continue;
            uint32_t sum = (w(3) & 0x1FF) + (w(4) & 0x1FF) + (w(5) & 0x1FF);
            for (int k = 0; k < 4; ++k) {
                const int b = static_cast<int>(id >> (8 * k) & 0xFF);
                const int parity = __builtin_parity(static_cast<unsigned>(b));
                w(6 + k) = static_cast<uint16_t>(b | parity << 8 | (parity ^ 1) << 9);
                sum += w(6 + k) & 0x1FF;
            }
            sum &= 0x1FF;
            w(10) = static_cast<uint16_t>(sum | ((~sum << 1) & 0x200));
            return true;
        }
    }
    return false;
}

void PatternSource::PaintBurnIn(const KvVidStdInfo& info, int64_t number, uint16_t* words)
{
    const int line = BurnInLine(info);
    if (line < 1)
        return;
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    uint16_t* act = words + static_cast<int64_t>(line - 1) * info.m_NumSymsPerLine + activeAt;
    const int pairs = BlockPairs(info);
    for (int k = 0; k < kBurnInBlocks; ++k) {
        const uint16_t y = (static_cast<uint64_t>(number) >> k & 1) != 0 ? kWhiteY : kBlackY;
        for (int j = k * pairs; j < (k + 1) * pairs; ++j) {
            act[4 * j] = kNeutralC;
            act[4 * j + 1] = y;
            act[4 * j + 2] = kNeutralC;
            act[4 * j + 3] = y;
        }
    }
}

int64_t PatternSource::ReadBurnInActive(const KvVidStdInfo& info, const uint16_t* active, int wordsPerPixelPair)
{
    const int pairs = BlockPairs(info);
    int64_t n = 0;
    for (int k = 0; k < kBurnInBlocks; ++k) {
        // The middle pair of the block; its first luma word.
        const int j = k * pairs + pairs / 2;
        const uint16_t y = active[static_cast<int64_t>(wordsPerPixelPair) * j + (wordsPerPixelPair == 4 ? 1 : 0)];
        if (y > 700)
            n |= int64_t{1} << k;
        else if (y > 200)
            return -1;
    }
    return n;
}

int64_t PatternSource::ReadBurnIn(const KvVidStdInfo& info, const uint16_t* words)
{
    const int line = BurnInLine(info);
    if (line < 1)
        return -1;
    const int activeAt = info.m_NumSymsEav + info.m_NumSymsHanc + info.m_NumSymsSav;
    return ReadBurnInActive(info, words + static_cast<int64_t>(line - 1) * info.m_NumSymsPerLine + activeAt);
}

LoopbackSource::LoopbackSource(int vidStd, std::function<std::shared_ptr<const SdiFrame>()> transmitted)
    : m_VidStd(vidStd), m_Transmitted(std::move(transmitted))
{
}

uint32_t LoopbackSource::PayloadId(int link) const
{
    return link == 0 ? VidStd2PayloadId(m_VidStd, 0, 0, false) : 0;
}

std::shared_ptr<const SdiFrame> LoopbackSource::Frame(int64_t, int link)
{
    if (link != 0 || !m_Transmitted)
        return nullptr;
    return m_Transmitted();
}
