/*
 * Runs the input side of a Matrix engine, from attaching physical ports to decoding received
 * frames. Ports are attached first, each through a channel of its own, then the video standard is
 * applied, the row configuration checked and the worker threads created. For each buffer the
 * engine starts a DMA step and a decode step; the workers report back, and the last one of a step
 * posts a control message. The steps share the channels and the input graph, and the workers hold
 * plain pointers to the channels, so threads must stop before ports are detached.
 */
#include "matrix/MxPreProcess.h"

#include <algorithm>
#include <new>

#include <kvapi/IoConfigItem.h>
#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvMxFrame.h>
#include <kvapi/KvVidStd.h>

#include "device/IDevice.h"
#include "device/IKvHal.h"
#include "frame/MxRowConfig.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/MxDmaData.h"
#include "matrix/MxFrameImpl.h"
#include "matrix/MxProcessImpl.h"
#include "matrix/MxThreadDma.h"
#include "matrix/MxThreadInpDecode.h"
#include "matrix/MxThreadInpInt.h"
#include "video/MxVidStdPropsSdi.h"

namespace Hlm1_0 {

namespace {

// Device type numbers in this range, both ends included, are refused by AttachPort.
constexpr int kUsbMatrixTypeFirst = 300;
constexpr int kUsbMatrixTypeLast = 399;

// A power of two has a single bit set, so clearing the lowest one leaves 0: 16 & 15 is 0, while 24
// & 23 is 16. The lower bound keeps out 0, which would pass the bit test.
bool IsPowerOfTwoUpTo(int value, int max)
{
    return value >= 1 && value <= max && (value & (value - 1)) == 0;
}

// -1 (none) or a power of two up to max.
bool ValidAlignment(int value, int max)
{
    return value == -1 || IsPowerOfTwoUpTo(value, max);
}

// A line range within `lines`: first from 1, count -1 (to the end) or within them; count 0 selects
// nothing and is not checked further.
bool ValidRange(int first, int count, int lines)
{
    if (count == 0)
        return true;
    if (first < 1 || first > lines)
        return false;
    return count == -1 || (count > 0 && first + count - 1 <= lines);
}

// Only steers the choice of receive mode in CheckRowConfig. A format missing from the list counts
// as wider than 8 bits, so a new 8-bit format has to be added here as well as in ValidVideoFormat.
bool Is8BitFormat(int format)
{
    switch (format)
    {
    case 0:
    case 4:
    case 7:
    case 9:
    case 11:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

// Leaves out 3 and 15 inside the range, and everything above 16.
bool ValidVideoFormat(int format)
{
    return format == 0 || format == 1 || format == 2 || (format >= 4 && format <= 14) || format == 16;
}

bool ValidMode(int mode)
{
    return mode >= 0 && mode <= 2;
}

// Checks the lines wanted from one field. A count of 0 leaves the field out and passes whatever
// the scaling; with scaling, the only other choice is the whole field, given as -1 or as its exact
// number of lines.
KVAPI_RESULT CheckVideoField(const KvMxVideoConfig& v, int first, int count, int activeLines)
{
    if (count == 0)
        return KVAPI_OK;
    if (!ValidRange(first, count, activeLines))
        return KVAPI_E_CONFIG;
    // The card scales whole fields only.
    if (v.m_Scaling != 1 && (first != 1 || (count != -1 && count != activeLines)))
        return KVAPI_E_CONFIG;
    return KVAPI_OK;
}

// Works on the channels of all sub-images together: 2 sub-images with 16 channels each give
// indexes 0 to 31. The listed entries must be in range and unique; after that every channel is
// checked through ChannelEntry, listed or not.
KVAPI_RESULT CheckAudio(const KvMxRowConfig& c, const MxVidStdPropsSdi& props)
{
    const int channels = props.GetNumSubImages() * props.GetFrameProps().GetNumAudioChannels();
    if (channels <= 0)
        return KVAPI_E_CONFIG;
    std::vector<bool> seen(static_cast<size_t>(channels), false);
    for (const KvMxRowConfigChannel& e : c.m_AudioChannels)
    {
        // The range is tested before the lookup in seen, which would otherwise be read out of
        // bounds.
        if (e.m_Index < 0 || e.m_Index >= channels || seen[static_cast<size_t>(e.m_Index)])
            return KVAPI_E_CONFIG;
        seen[static_cast<size_t>(e.m_Index)] = true;
    }
    for (int group = 0; group < channels; group += 4)
    {
        int packetKept = 0;
        for (int ch = group; ch < group + 4 && ch < channels; ++ch)
        {
            const KvMxRowConfigChannel e = c.ChannelEntry(ch);
            if (!ValidMode(e.m_PacketMode))
                return KVAPI_E_CONFIG;
            // The delivery mode matters only for a channel that is extracted or has packet mode 0;
            // for others it is not looked at.
            if ((e.m_Extract != 0 || e.m_PacketMode == 0) && !ValidMode(e.m_DeliveryMode))
                return KVAPI_E_CONFIG;
            packetKept += e.m_PacketMode == 1 ? 1 : 0;
        }
        // An audio group's packets are kept or dropped as a whole.
        const int inGroup = std::min(4, channels - group);
        // With channels 0 to 3, packet mode 1 on channel 0 alone gives 1 against 4 and is refused.
        // The last group may be shorter, hence the minimum.
        if (packetKept != 0 && packetKept != inGroup)
            return KVAPI_E_CONFIG;
    }
    return KVAPI_OK;
}

// The modes must be valid even for parts that are switched off, while the two SD line numbers
// count only when SD line data is enabled.
KVAPI_RESULT CheckAnc(const KvMxRowConfig& c, const MxFramePropsSdi& fp)
{
    const KvMxRowConfigAnc& a = c.m_Anc;
    if (a.m_Reserved != 0)
        return KVAPI_E_CONFIG;
    if (!ValidMode(a.m_Packets.m_Mode) || !ValidMode(a.m_SdLineData.m_Mode) || !ValidMode(a.m_LineData625.m_Mode) ||
        !ValidMode(a.m_LineData525.m_Mode) || !ValidMode(a.m_Teletext.m_Mode))
        return KVAPI_E_CONFIG;
    if (a.m_SdLineData.m_Enable)
    {
        // -1 leaves the line unspecified. Any other number must be a vertical blanking line of the
        // right field, field 1 for the first line and field 2 for the second.
        auto vblankOf = [&fp](int line, int field) {
            return line == -1 || (fp.IsVBlankLine(line) && fp.GetFieldOfLine(line) == field);
        };
        if (!vblankOf(a.m_SdLine1, 1) || !vblankOf(a.m_SdLine2, 2))
            return KVAPI_E_CONFIG;
    }
    return KVAPI_OK;
}

} // namespace

// 1080i50 is only a starting geometry, put back by AttachPorts and replaced once a standard is
// applied.
MxPreProcess::MxPreProcess() : m_Props(KVAPI_VIDSTD_1080I50) {}

MxPreProcess::~MxPreProcess()
{
    // The DMA and interrupt threads use the channels that DetachPorts destroys, so they have to
    // end first.
    StopThreads();
    DetachPorts();
}

// The engine is also the sink for control messages. The workers receive the sink when they are
// created, so this has to come before CreateThreads.
void MxPreProcess::SetEngine(MxProcessImpl* engine, int index)
{
    m_pEngine = engine;
    m_pSink = engine;
    m_Index = index;
}

// Without an engine the default thread settings apply.
MxThreadConfig MxPreProcess::GroupConfig(int group) const
{
    if (m_pEngine != nullptr)
        return m_pEngine->GetThreadConfig().m_Groups[group];
    return MxThreadConfigs().m_Groups[group];
}

// Attaches all ports or none. The result starts as KVAPI_E_NOT_ATTACHED, which is what an empty
// list returns.
KVAPI_RESULT MxPreProcess::AttachPorts(const MxPortList& ports, int frameMode)
{
    if (!m_Channels.empty())
        return KVAPI_E_ATTACHED;
    m_Props.SetVidStd(KVAPI_VIDSTD_1080I50);
    KVAPI_RESULT r = KVAPI_E_NOT_ATTACHED;
    for (const MxPortEntry& e : ports.GetEntries())
    {
        r = AttachPort(e.m_pDevice, e.m_Port, frameMode);
        if (KvapiFailed(r))
            break;
    }
    if (KvapiFailed(r))
    {
        for (std::unique_ptr<HdChannel>& ch : m_Channels)
            ch->Detach();
        m_Channels.clear();
        return r;
    }
    // Copied only after every port is attached, so a failed attempt takes no extra device
    // references.
    m_Ports = ports;
    return r;
}

KVAPI_RESULT MxPreProcess::AttachPort(IDevice* device, int port, int frameMode)
{
    if (device == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Switching the port to input comes first, and a port that refuses is reported as no such
    // input. The item takes the 1-based port number.
    IoConfigItem dir;
    dir.m_Port = port;
    dir.m_Group = KVAPI_IOCONFIG_IODIR;
    dir.m_Value = KVAPI_IOCONFIG_INPUT;
    dir.m_SubValue = KVAPI_IOCONFIG_INPUT;
    if (KvapiFailed(device->SetIoConfig(&dir, 1)))
        return KVAPI_E_NO_SUCH_INPUT;
    if (!MxProcessImpl::PortHasMatrix2(device, port))
        return KVAPI_E_NOT_SUPPORTED;
    const int type = device->TypeNumber();
    if (type >= kUsbMatrixTypeFirst && type <= kUsbMatrixTypeLast)
        return KVAPI_E_NOT_SUPPORTED; // the USB Matrix channel is not part of this SDK yet
    std::unique_ptr<HdChannel> channel(new (std::nothrow) HdChannelPcie(false));
    if (!channel)
        return KVAPI_E_OUT_OF_MEM;
    // With -1 the value is worked out: the number of MATRIX2 ports before this one. If ports 1, 2
    // and 4 have MATRIX2, port 4 gets 2.
    if (frameMode == -1)
    {
        int before = 0;
        bool found = false;
        for (int p = 1; p <= device->PortCount(); ++p)
        {
            if (!MxProcessImpl::PortHasMatrix2(device, p))
                continue;
            if (p == port)
            {
                found = true;
                break;
            }
            ++before;
        }
        frameMode = found ? before : -1;
    }
    const KVAPI_RESULT r = channel->Attach(device, port, frameMode, -1, false);
    if (KvapiFailed(r))
    {
        channel->Detach(); // gives back what a part-way attach took
        return r;
    }
    try
    {
        m_Channels.push_back(std::move(channel));
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    return r;
}

// Compares devices and port numbers but not standards or offsets. With nothing attached the answer
// is false, even for an empty list.
bool MxPreProcess::IsSamePortList(const MxPortList& ports) const
{
    return !m_Channels.empty() && m_Ports == ports;
}

// Expects the workers to be stopped already. Clearing the list also gives back its device
// references and resets both standards to -1.
KVAPI_RESULT MxPreProcess::DetachPorts()
{
    for (std::unique_ptr<HdChannel>& ch : m_Channels)
        ch->Detach();
    m_Channels.clear();
    m_pGraph.reset();
    m_Ports.Clear();
    return KVAPI_OK;
}

// -1 asks for the standard to be taken from the port. There is nothing to validate yet in that
// case, so ApplyVidStd does it after reading.
KVAPI_RESULT MxPreProcess::SetVidStd(int vidStd)
{
    m_Ports.m_VidStd = vidStd;
    if (vidStd != -1)
    {
        const KVAPI_RESULT r = m_Ports.Validate(true);
        if (KvapiFailed(r))
            return r;
    }
    return ApplyVidStd();
}

// Works in two directions: without a standard it reads the first port's setting and derives the
// standards from it, otherwise it writes the given standard to every channel. Both ways leave the
// IOSTD pair in value and subValue for the geometry at the end.
KVAPI_RESULT MxPreProcess::ApplyVidStd()
{
    if (m_Channels.empty())
        return KVAPI_E_NOT_ATTACHED;
    int value = -1, subValue = -1;
    if (m_Ports.m_VidStd == -1)
    {
        // A quad link carries no standard a single port could report.
        if (m_Channels.size() > 1 && m_Ports.m_LinkStd != 2 && m_Ports.m_LinkStd != 3)
            return KVAPI_E_NO_VIDSTD;
        // Ports are 1-based in the list and 0-based in this query.
        const MxPortEntry& first = m_Ports.GetEntries().front();
        KVAPI_RESULT r = first.m_pDevice->GetIoConfig(first.m_Port - 1, KVAPI_IOCONFIG_IOSTD, value, subValue);
        if (KvapiFailed(r))
            return r;
        int vidStd = -1, linkStd = -1;
        r = KvapiIoStd2VidStd(value, subValue, vidStd, linkStd);
        if (KvapiFailed(r))
            return r;
        // Validate reads the standards from the list, so they are stored before the check and set
        // back to -1 if it fails.
        m_Ports.m_VidStd = vidStd;
        m_Ports.m_LinkStd = linkStd;
        r = m_Ports.Validate(true);
        if (KvapiFailed(r))
        {
            m_Ports.m_VidStd = -1;
            m_Ports.m_LinkStd = -1;
            return r;
        }
    }
    else
    {
        KVAPI_RESULT r = KvapiVidStd2IoStd(m_Ports.m_VidStd, m_Ports.m_LinkStd, value, subValue);
        if (KvapiFailed(r))
            return r;
        for (std::unique_ptr<HdChannel>& ch : m_Channels)
        {
            IoConfigItem item;
            item.m_Group = KVAPI_IOCONFIG_IOSTD;
            item.m_Value = value;
            item.m_SubValue = subValue;
            r = ch->SetIoConfig(item);
            if (KvapiFailed(r))
                return r;
        }
    }
    // The frame geometry is the per-link standard's, which is what one port carries.
    int linkVidStd = -1;
    if (KvapiFailed(KvapiIoStd2VidStd(value, subValue, linkVidStd)) || !m_Props.SetVidStd(linkVidStd))
        return KVAPI_E_INTERNAL;
    return KVAPI_OK;
}

// Checks a row against the attached ports and their standard, then switches the first channel to
// the receive mode the row needs. The mode is collected in rxMode along the way.
KVAPI_RESULT MxPreProcess::CheckRowConfig(MxRowConfig& config)
{
    const KvMxRowConfig& c = config.m_Config;
    // 1. and 2.
    if (!c.m_Enable)
        return KVAPI_E_NOT_SUPPORTED;
    if (c.m_RawMode && (c.m_VideoEnable || c.m_AudioEnable || c.m_AncEnable))
        return KVAPI_E_CONFIG;
    // 3.
    MxVidStdPropsSdi props;
    // Uses the logical standard with its link standard, since a row covers the whole picture;
    // m_Props describes what a single port carries.
    if (!props.Set(m_Ports.m_VidStd, m_Ports.m_LinkStd) || !props.IsValid())
        return KVAPI_E_INVALID_VIDSTD;
    const MxFramePropsSdi& fp = props.GetFrameProps();
    if (m_Channels.empty())
        return KVAPI_E_NOT_ATTACHED;
    HdChannel& first = *m_Channels.front();
    // The receive mode is set only once every check has passed, so a refusal changes nothing.
    int rxMode = -1;
    // 4.
    if (c.m_RawMode)
    {
        if (c.m_RawFormat != 0 || !ValidRange(c.m_RawStartLine, c.m_RawNumLines, fp.GetNumLines()) ||
            !ValidAlignment(c.m_RawLineAlignment, 512) || (c.m_RawSymbolFormat != 1 && c.m_RawSymbolFormat != 2))
            return KVAPI_E_CONFIG;
        rxMode = 0x10002;
    }
    // 5.
    bool ancNeeded = c.m_AudioEnable;
    if (c.m_AncEnable && c.m_Anc.m_Reserved == 0)
        ancNeeded = ancNeeded || c.m_Anc.m_All || c.m_Anc.m_Packets.m_Enable || c.m_Anc.m_SdLineData.m_Enable ||
                    c.m_Anc.m_Teletext.m_Enable;
    // 6.
    if (c.m_VideoEnable)
    {
        if (c.m_Scaling < 1 || c.m_Scaling > 3)
            return KVAPI_E_CONFIG;
        KVAPI_RESULT r = CheckVideoField(c, c.m_StartLine1, c.m_NumLines1, fp.GetNumActiveLines(1));
        if (KvapiFailed(r))
            return r;
        // For a progressive standard the settings of the second field are ignored.
        if (fp.HasTwoFields())
        {
            r = CheckVideoField(c, c.m_StartLine2, c.m_NumLines2, fp.GetNumActiveLines(2));
            if (KvapiFailed(r))
                return r;
        }
        if (!ValidAlignment(c.m_LineAlignment, 512) || !ValidAlignment(c.m_BufAlignment, 4096) ||
            !ValidVideoFormat(c.m_PixelFormat) || c.m_VideoFlag)
            return KVAPI_E_CONFIG;
        // Sample width and the need for ancillary data decide together: an 8-bit picture with
        // audio gives 0x10004, the same mode that is used below for ancillary data without a
        // picture.
        if (Is8BitFormat(c.m_PixelFormat))
            rxMode = ancNeeded ? 0x10004 : 0x10008;
        else
            rxMode = ancNeeded ? 0x10003 : 0x10007;
    }
    else if (ancNeeded)
    {
        rxMode = 0x10004;
    }
    // 7.
    if (c.m_AudioEnable)
    {
        const KVAPI_RESULT r = CheckAudio(c, props);
        if (KvapiFailed(r))
            return r;
    }
    // 8.
    if (c.m_AncEnable)
    {
        const KVAPI_RESULT r = CheckAnc(c, fp);
        if (KvapiFailed(r))
            return r;
    }
    // What the input graph cannot deliver yet.
    KVAPI_RESULT r = MxInputGraph::CheckRow(c, props);
    if (KvapiFailed(r))
        return r;
    // A row that asks for no video, raw data or ancillary data leaves the receive mode as it is.
    if (rxMode != -1)
    {
        int64_t frame = -1;
        r = first.SetRxMode(rxMode, frame);
        if (KvapiFailed(r))
            return r;
    }
    return KVAPI_OK;
}

// Starts the channels, creates all workers and the graph, and only then starts the threads. A
// failure part-way leaves what was made in the members, where StopThreads finds it. Only one
// attached row is supported.
KVAPI_RESULT MxPreProcess::CreateThreads(int rowsAttached, int numDecodeThreads)
{
    if (rowsAttached != 1)
        return KVAPI_E_NOT_SUPPORTED;
    if (m_Channels.empty())
        return KVAPI_E_NOT_ATTACHED;
    if (HasThreads())
        return KVAPI_E_STARTED;
    for (std::unique_ptr<HdChannel>& ch : m_Channels)
    {
        const KVAPI_RESULT r = ch->Start(0, 0, false, false, 0, 0, 0, false);
        if (KvapiFailed(r))
            return r;
    }
    // Zero or a negative number still gives one decode thread.
    m_NumDecodeThreads = std::max(1, numDecodeThreads);
    try
    {
        std::vector<HdChannel*> channels;
        for (std::unique_ptr<HdChannel>& ch : m_Channels)
            channels.push_back(ch.get());
        m_pIntThread = std::make_unique<MxThreadInpInt>(m_pSink, m_Index);
        m_pIntThread->SetChannels(channels);
        // Sized before any thread holds a profile.
        m_DmaProfiles.assign(m_Channels.size(), MxProfile());
        // Thread, channel and profile share the index i, so each port has its own DMA worker and
        // its own profile.
        for (size_t i = 0; i < m_Channels.size(); ++i)
        {
            m_DmaThreads.push_back(std::make_unique<MxThreadDma>(m_pSink, this, channels[i], static_cast<int>(i)));
            m_DmaThreads.back()->SetProfile(&m_DmaProfiles[i]);
        }
        for (int i = 0; i < m_NumDecodeThreads; ++i)
        {
            m_DecodeThreads.push_back(std::make_unique<MxThreadInpDecode>(m_pSink, this, i));
            m_DecodeThreads.back()->PrepareStandard(m_Ports.m_VidStd, m_Ports.m_LinkStd);
        }
        // Told the number of decode threads, so this has to be the corrected value and not the
        // argument.
        m_pGraph = std::make_unique<MxInputGraph>(*m_Channels.front(), m_NumDecodeThreads);
    }
    catch (const std::bad_alloc&)
    {
        return KVAPI_E_OUT_OF_MEM;
    }
    // Interrupt and DMA threads use the settings of group 0, decode threads those of group 1.
    KVAPI_RESULT r = m_pIntThread->Start(GroupConfig(0));
    if (KvapiFailed(r))
        return r;
    for (std::unique_ptr<MxThreadDma>& t : m_DmaThreads)
    {
        if (!t->HasWorkEvent())
            return KVAPI_E_OUT_OF_MEM;
        r = t->Start(GroupConfig(0));
        if (KvapiFailed(r))
            return r;
    }
    for (std::unique_ptr<MxThreadInpDecode>& t : m_DecodeThreads)
    {
        r = t->Start(GroupConfig(1));
        if (KvapiFailed(r))
            return r;
    }
    return KVAPI_OK;
}

KVAPI_RESULT MxPreProcess::StopThreads()
{
    // Every worker sits in a wait of up to its work period when the stop comes.
    if (m_pIntThread)
        m_pIntThread->RequestStop();
    for (std::unique_ptr<MxThreadDma>& t : m_DmaThreads)
        t->RequestStop();
    for (std::unique_ptr<MxThreadInpDecode>& t : m_DecodeThreads)
        t->RequestStop();
    m_pIntThread.reset();
    m_DmaThreads.clear();
    m_DecodeThreads.clear();
    for (std::unique_ptr<HdChannel>& ch : m_Channels)
        ch->Stop();
    return KVAPI_OK;
}

int MxPreProcess::GetNumFrameBuffers() const
{
    return m_Channels.empty() ? 0 : m_Channels.front()->GetNumFrameBuffers();
}

// The first channel answers for all ports here and in the time query below.
KVAPI_RESULT MxPreProcess::GetRefClkFreq(int64_t& frequency)
{
    if (m_Channels.empty() || m_Channels.front()->GetDevice() == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    frequency = m_Channels.front()->GetDevice()->RefClkFreq();
    return KVAPI_OK;
}

KVAPI_RESULT MxPreProcess::GetCurrentTime(int64_t& ticks)
{
    if (m_Channels.empty() || m_Channels.front()->GetPortHal() == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return m_Channels.front()->GetPortHal()->GetRefClkCnt(ticks);
}

// The pointers lead into m_DmaProfiles and hold until CreateThreads assigns that vector again.
std::vector<const MxProfile*> MxPreProcess::GetDmaProfiles() const
{
    std::vector<const MxProfile*> v;
    for (const MxProfile& p : m_DmaProfiles)
        v.push_back(&p);
    return v;
}

// Passes the direction along with the index: 3 goes with 1, -2 with -1 and 0 with 0.
void MxPreProcess::SetNextFrame(int bufIdx)
{
    const int sign = bufIdx > 0 ? 1 : (bufIdx < 0 ? -1 : 0);
    for (std::unique_ptr<HdChannel>& ch : m_Channels)
        ch->SetNextFrame(bufIdx, sign);
}

// Without a sink the message is dropped.
void MxPreProcess::Post(int code)
{
    if (m_pSink == nullptr)
        return;
    MxControlMsg msg;
    msg.m_Code = code;
    msg.m_Index = m_Index;
    m_pSink->PostControlMessage(msg);
}

// Hands the DMA data of the first frame in the set to every port's worker. An empty set hands out
// null, and an answer from each worker is still counted.
void MxPreProcess::StartDma(int bufIdx, const MxFrameSet& frames)
{
    MxFrameImpl* frame = frames.empty() ? nullptr : frames.front();
    MxDmaData* data = frame != nullptr ? frame->m_pInDma : nullptr;
    if (data != nullptr)
        data->SetFrameBuffer(bufIdx);
    // The frame and the failure flag are set before any work is handed out, because a worker may
    // finish at once and read them.
    m_pDmaFrame = frame;
    m_DmaFailed.store(false, std::memory_order_relaxed);
    if (m_DmaThreads.empty())
    {
        m_NumDmaDone.fetch_add(1, std::memory_order_acq_rel);
        Post(MX_MSG_INP_DMA_DONE); // nothing to move, and the control thread waits for the answer
        return;
    }
    // Set to the full number before the first SetWork. Counting up one by one would let a fast
    // first worker reach zero and report the step done while others still wait for work.
    m_DmaPending.store(static_cast<int>(m_DmaThreads.size()), std::memory_order_release);
    for (std::unique_ptr<MxThreadDma>& t : m_DmaThreads)
        t->SetWork(data);
}

// Runs on the DMA threads. fetch_sub returns the value before the subtraction, so with three ports
// the calls see 3, 2 and 1, and only the one that sees 1 goes on.
void MxPreProcess::OnDmaDone(int64_t, bool failed)
{
    // Stored before the countdown, whose acquire-release order makes it visible to the last
    // worker.
    if (failed)
        m_DmaFailed.store(true, std::memory_order_relaxed);
    if (m_DmaPending.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last port to finish marks the frame, so no two threads write it.
    if (m_DmaFailed.load(std::memory_order_relaxed) && m_pDmaFrame != nullptr)
        m_pDmaFrame->m_Status = KV_FRMSTATUS_ERROR_INTERNAL;
    // Raised before the message is posted, so whoever handles the message finds the new count.
    m_NumDmaDone.fetch_add(1, std::memory_order_acq_rel);
    Post(MX_MSG_INP_DMA_DONE);
}

// Gives the same frame to every decode thread. The started count goes up first, so the done count
// cannot overtake it.
void MxPreProcess::StartDecode(const MxFrameSet& frames)
{
    MxFrameImpl* frame = frames.empty() ? nullptr : frames.front();
    m_pDecodeFrame = frame;
    m_DecodeMark.store(0, std::memory_order_relaxed);
    m_NumDecodeStarted.fetch_add(1, std::memory_order_acq_rel);
    if (m_DecodeThreads.empty())
    {
        m_NumDecodeDone.fetch_add(1, std::memory_order_acq_rel);
        Post(MX_MSG_DECODE_DONE);
        return;
    }
    m_DecodePending.store(static_cast<int>(m_DecodeThreads.size()), std::memory_order_release);
    for (std::unique_ptr<MxThreadInpDecode>& t : m_DecodeThreads)
        t->SetWork(frame);
}

// Runs on the decode threads. Mark 0 means nothing to report; of the others the highest is kept
// and becomes the frame's status once the last thread is done.
void MxPreProcess::OnDecodeDone(int mark)
{
    if (mark != 0)
    {
        // A failure outranks a disabled row.
        int seen = m_DecodeMark.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a
        // mark at least as high. With 2 stored, a later 1 changes nothing.
        while (mark > seen && !m_DecodeMark.compare_exchange_weak(seen, mark, std::memory_order_relaxed))
        {
        }
    }
    if (m_DecodePending.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const int finalMark = m_DecodeMark.load(std::memory_order_relaxed);
    if (finalMark != 0 && m_pDecodeFrame != nullptr)
        m_pDecodeFrame->m_Status = finalMark;
    m_NumDecodeDone.fetch_add(1, std::memory_order_acq_rel);
    Post(MX_MSG_DECODE_DONE);
}

// Leaves dma untouched when there is no graph yet.
void MxPreProcess::BuildDmaActions(IMxFrame& frame, const std::vector<MxRowConfig*>& rows, MxDmaData& dma, bool kind1)
{
    if (m_pGraph)
        m_pGraph->BuildDmaActions(frame, rows, dma, kind1);
}

// The graph comes from CreateThreads and outlives StopThreads; until it exists the answer is
// KVAPI_E_NOT_STARTED.
KVAPI_RESULT MxPreProcess::BuildDecodeActions(IMxFrame& frame, const KvMxRowConfig& row, const MxDmaData& dma,
                                              std::vector<std::vector<MxAction*>>& lists)
{
    if (!m_pGraph)
        return KVAPI_E_NOT_STARTED;
    return m_pGraph->BuildDecodeActions(frame, row, dma, lists);
}

// Gives the context of the first decode thread, which goes away with that thread in StopThreads.
MxAncParseContext* MxPreProcess::GetParseContext(int link)
{
    return m_DecodeThreads.empty() ? nullptr : m_DecodeThreads.front()->GetParseContext(link);
}

} // namespace Hlm1_0
