#include "signal/FrameSource.h"

#include "frame/SdiPayloadId.h"
#include "signal/SdiSignalGenerator.h"

namespace {

constexpr int kBurnInBlocks = 32;
constexpr size_t kRecentFrames = 6;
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
    return m_Generator != nullptr;
}

int PatternSource::VidStd() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Info.m_VidStd;
}

uint32_t PatternSource::PayloadId(int link) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return link == 0 ? m_PayloadId : 0;
}

bool PatternSource::SetVidStd(int vidStd)
{
    auto generator = std::make_unique<SdiSignalGenerator>(vidStd);
    if (!generator->Valid())
        return false;
    if (m_Options.m_BurnIn) {
        const KvVidStdInfo info = generator->Info();
        generator->SetPictureHook([info](int64_t n, uint16_t* words) { PaintBurnIn(info, n, words); });
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Info = generator->Info();
    m_Generator = std::move(generator);
    m_PayloadId = VidStd2PayloadId(vidStd, 0, 0, false);
    m_Options.m_VidStd = vidStd;
    m_Recent.clear();
    return true;
}

std::shared_ptr<const SdiFrame> PatternSource::Frame(int64_t index, int link)
{
    if (index < 0 || link != 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Generator == nullptr)
        return nullptr;
    for (auto it = m_Recent.begin(); it != m_Recent.end(); ++it) {
        if ((*it)->m_Number == index) {
            std::shared_ptr<const SdiFrame> f = *it;
            m_Recent.splice(m_Recent.begin(), m_Recent, it);
            return f;
        }
    }
    auto frame = std::make_shared<SdiFrame>();
    frame->m_Info = m_Info;
    frame->m_Number = index;
    frame->m_PayloadId = m_PayloadId;
    frame->m_Words.resize(static_cast<size_t>(m_Info.m_NumSymsPerFrame));
    if (KvapiFailed(m_Generator->BuildFrame(index, frame->m_Words.data(), frame->m_Words.size())))
        return nullptr;
    m_Recent.push_front(frame);
    if (m_Recent.size() > kRecentFrames)
        m_Recent.pop_back();
    return frame;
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
