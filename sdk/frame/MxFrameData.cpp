#include "frame/MxFrameData.h"

#include <new>

#include "frame/IMxFrame.h"
#include "matrix/MxDataBuf.h"

namespace {
// Channel indexes a service may list; reserved once so that filling services allocates nothing.
constexpr size_t kServiceChannels = 32;
} // namespace

MxCommonData::~MxCommonData()
{
    for (MxDataBufAudio* b : m_AudioBufs)
        b->Release();
}

void MxCommonData::Reset()
{
    IMxFrame* f = m_pOwner;
    if (f != nullptr)
    {
        const int pos = f->GetAudioCadencePos();
        const std::vector<MxAudioCadenceEntry>& cadence = f->m_Props.GetFrameProps().GetAudioCadence();
        const int expected =
            (pos >= 1 && static_cast<size_t>(pos) <= cadence.size()) ? cadence[static_cast<size_t>(pos - 1)].m_NumSamples : 0;
        const KvMxRowConfig* c = f->Config();
        for (MxDataBufAudio* b : m_AudioBufs)
        {
            KvMxAudioChannel& ch = *b->GetChannel();
            ch.m_Valid = false;
            ch.m_NumValid = 0;
            ch.m_Status.m_Valid = false;
            ch.m_ExpectedSamples = expected;
            ch.m_Mode = (c != nullptr && c->m_AudioEnable) ? c->ChannelEntry(ch.m_Index).m_DeliveryMode : 1;
        }
        for (KvMxAudioService& s : f->m_AudioServices)
        {
            s.m_Present = false;
            s.m_NumSamples = 0;
            s.m_Channels.clear();
            s.m_CadencePos = pos;
        }
    }
    for (MxAncToc& t : m_AncToc)
        t.Clear();
    m_AncWords.Rewind();
}

KVAPI_RESULT MxCommonData::Build(IMxFrame& frame, const KvMxRowConfig& config)
{
    const MxFramePropsSdi& g = frame.m_Props.GetFrameProps();
    if (!g.IsValid())
        return KVAPI_E_NO_VIDSTD;
    const int subImages = frame.m_Props.GetNumSubImages();

    // Audio: the channel records are sized once, before any buffer points into them.
    const int n = subImages * g.GetNumAudioChannels();
    try
    {
        frame.m_AudioChannels.assign(static_cast<size_t>(n), KvMxAudioChannel());
        frame.m_AudioServices.assign(static_cast<size_t>(n), KvMxAudioService());
        for (KvMxAudioService& s : frame.m_AudioServices)
            s.m_Channels.reserve(kServiceChannels);
        m_AudioBufs.reserve(static_cast<size_t>(n));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    for (int i = 0; i < n; ++i)
    {
        MxDataBufAudio* b = new (std::nothrow) MxDataBufAudio(&frame.m_AudioChannels[static_cast<size_t>(i)]);
        if (b == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        m_AudioBufs.push_back(b);
        const KvMxRowConfigChannel entry = config.ChannelEntry(i);
        KVAPI_RESULT r = b->Init(i, entry, g);
        if (KvapiFailed(r))
            return r;
        if (entry.m_Extract != 0 || entry.m_PacketMode == 0)
        {
            r = b->Allocate(&frame);
            if (KvapiFailed(r))
                return r;
        }
    }

    // Word memory for packets the application adds: the whole horizontal blanking of every line and
    // the active part of every vertical-blanking line, for each sub-image.
    if (config.AncPacketsEditable())
    {
        const int64_t words = (static_cast<int64_t>(g.CountLines()) * g.GetNumHancSymbols(false) +
                               static_cast<int64_t>(g.GetNumVBlankLines(3)) * g.GetNumActiveSymbols()) *
                              subImages;
        if (words <= 0 || words * 2 > INT32_MAX)
            return KVAPI_E_INVALID_SIZE;
        uint8_t* mem = frame.AllocBuffer(static_cast<int>(words * 2), 32);
        if (mem == nullptr)
            return KVAPI_E_OUT_OF_MEM;
        m_AncWords.m_pStart = reinterpret_cast<uint16_t*>(mem);
        m_AncWords.m_Capacity = static_cast<int>(words);
        m_AncWords.m_WritePos = 0;
    }
    return KVAPI_OK;
}
