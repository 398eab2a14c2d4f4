/*
 * Stands in for a card's port HAL and its device: requests are written down as text lines or
 * transfer records, and answers come from values a test sets in a shared script. The device owns a
 * root HAL whose OpenInstance creates one numbered HAL per opened port, all writing to the same
 * script. The log, transfer records, ids and exclusive holder change under the script's lock,
 * since tests call from several threads. The scripted answers are read without it, so set them
 * before starting threads.
 */
#include "matrix/HdChannelTestSupport.h"

#include <cstring>
#include <new>

void FrameScript::Add(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Log.push_back(line);
}

// Returns a copy made under the lock, so the caller can walk through it while other threads go on
// logging.
std::vector<std::string> FrameScript::Log()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Log;
}

ScriptedFrameHal::~ScriptedFrameHal()
{
    // Id 0 marks an instance that was not opened through OpenInstance and is not counted. The line
    // is pushed directly because Add would lock the same non-recursive mutex again.
    if (m_Id != 0) {
        std::lock_guard<std::mutex> lock(m_Script->m_Lock);
        --m_Script->m_Instances;
        m_Script->m_Log.push_back(Prefix() + "Closed");
    }
}

KVAPI_RESULT ScriptedFrameHal::OpenInstance(IKvHal** hal, int port, int flags)
{
    // A scripted failure is logged and leaves the caller's pointer untouched.
    if (m_Script->m_OpenResult != KVAPI_OK) {
        m_Script->Add(std::to_string(port) + " Open failed");
        return m_Script->m_OpenResult;
    }
    auto* h = new ScriptedFrameHal(m_Script, port);
    {
        // Id, instance count and log line change together under one lock. The new object then
        // belongs to the caller.
        std::lock_guard<std::mutex> lock(m_Script->m_Lock);
        h->m_Id = m_Script->m_NextId++;
        ++m_Script->m_Instances;
        m_Script->m_Log.push_back(std::to_string(port) + " Open " + std::to_string(flags));
    }
    *hal = h;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::ExclusiveAccess(int command, int port)
{
    std::lock_guard<std::mutex> lock(m_Script->m_Lock);
    m_Script->m_Log.push_back(Prefix() + "Excl " + std::to_string(command) + " " + std::to_string(port));
    // Command 1 takes the access and may be repeated by the holder; command 2 gives it up. A
    // release by an instance that is not the holder changes nothing and still returns KVAPI_OK.
    if (command == 1) {
        if (m_Script->m_HeldBy != -1 && m_Script->m_HeldBy != m_Id)
            return KVAPI_E_IN_USE;
        m_Script->m_HeldBy = m_Id;
    } else if (command == 2 && m_Script->m_HeldBy == m_Id) {
        m_Script->m_HeldBy = -1;
    }
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::SetIoConfig(const IoConfigItem* items, int count)
{
    // Only the first item is written out, so `items` must hold at least one entry.
    m_Script->Add(Prefix() + "IoConfig " + std::to_string(count) + " " + std::to_string(items[0].m_Port) + " " +
                  std::to_string(items[0].m_Group) + " " + std::to_string(items[0].m_Value) + " " +
                  std::to_string(items[0].m_SubValue));
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::SetFrameMode(int mode)
{
    m_Script->Add(Prefix() + "Mode " + std::to_string(mode));
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::FrameCmd24(int a, int b, bool c, bool d, int e, int f, int g, bool h)
{
    // The first flag is inverted: with all three switches false the result is 1. Note that e is
    // logged last, after f and g.
    const int flags = (c ? 0 : 1) | (d ? 2 : 0) | (h ? 4 : 0);
    m_Script->Add(Prefix() + "Start " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(flags) +
                  " " + std::to_string(f) + " " + std::to_string(g) + " " + std::to_string(e));
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::FrameCmd4()
{
    m_Script->Add(Prefix() + "Stop");
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::GetFrameValue5(int64_t& value)
{
    // One past the last frame, so a scripted 500 gives 501.
    value = m_Script->m_LastFrame + 1;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::FrameQuery21(int a, int b, int64_t& first, int64_t& second)
{
    m_Script->Add(Prefix() + "Stamps " + std::to_string(a) + " " + std::to_string(b));
    // The times follow from the low frame half, so 3 gives 1003 and 2003 and a test can tell which
    // frame was asked for.
    first = 1000 + a;
    second = 2000 + a;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::FrameCmd20(int a, int b)
{
    m_Script->Add(Prefix() + "Next " + std::to_string(a) + " " + std::to_string(b));
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::GetTransferSize(const FrameBufDmaPars& pars, int& size)
{
    if (m_Script->m_SizeOverride != FrameScript::kNoOverride) {
        size = m_Script->m_SizeOverride;
        return KVAPI_OK;
    }
    // A line count of -1 stands for the whole scripted frame. The size is exact and not rounded: 2
    // lines of 6600 bytes give 13,200.
    const int lines = pars.m_NumLines == -1 ? m_Script->m_NumLines : pars.m_NumLines;
    size = lines * m_Script->m_LineBytes;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::DmaReadFrame(void* buffer, int& size, const FrameBufDmaPars& pars)
{
    {
        // The request is recorded before the scripted result is looked at, so a failing transfer
        // is counted too. The lock ends with this block, which lets parallel reads fill their
        // buffers at the same time.
        std::lock_guard<std::mutex> lock(m_Script->m_Lock);
        m_Script->m_Transfers.push_back(pars);
        m_Script->m_TransferSizes.push_back(size);
        m_Script->m_Log.push_back(Prefix() + "Read " + std::to_string(pars.m_StartLine) + " " +
                                  std::to_string(pars.m_NumLines) + " " + std::to_string(size));
    }
    if (m_Script->m_DmaResult != KVAPI_OK)
        return m_Script->m_DmaResult;
    const int first = pars.m_StartLine < 1 ? 1 : pars.m_StartLine;
    const int lb = m_Script->m_LineBytes;
    auto* out = static_cast<uint8_t*>(buffer);
    // Each byte depends on its line in the frame and its column, not on its place in the request,
    // so a frame read in pieces must match one read whole. Bytes added by rounding continue into
    // the next line's pattern.
    for (int64_t i = 0; i < size; ++i)
        out[i] = FrameScript::Pattern(first + static_cast<int>(i / lb), i % lb);
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::DmaWriteFrame(const void*, int& size, const FrameBufDmaPars& pars)
{
    std::lock_guard<std::mutex> lock(m_Script->m_Lock);
    m_Script->m_Transfers.push_back(pars);
    m_Script->m_TransferSizes.push_back(size);
    m_Script->m_Log.push_back(Prefix() + "Write " + std::to_string(pars.m_StartLine) + " " +
                              std::to_string(pars.m_NumLines) + " " + std::to_string(size));
    return m_Script->m_DmaResult;
}

KVAPI_RESULT ScriptedFrameHal::GetFrameVidStd(int& vidStd, int& value)
{
    vidStd = m_Script->m_DetectedStd;
    value = m_Script->m_NumBuffers;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::WaitFrameInterrupt(int port, int64_t& a, int timeoutMs, int64_t& b, int64_t& c,
                                                  int64_t& value, int& d)
{
    m_Script->Add(Prefix() + "Wait " + std::to_string(port) + " " + std::to_string(timeoutMs));
    // Without a callback the wait times out at once and leaves the outputs alone. With one, the
    // counter is raised for as long as the callback runs, which tells a test that a wait is
    // pending.
    if (m_Script->m_OnWait) {
        ++m_Script->m_WaitsBlocking;
        const KVAPI_RESULT r = m_Script->m_OnWait(a, b, c, value, d);
        --m_Script->m_WaitsBlocking;
        return r;
    }
    return KVAPI_E_TIMEOUT;
}

KVAPI_RESULT ScriptedFrameHal::GetLastFrame(int port, int64_t& frame, int timeoutMs)
{
    m_Script->Add(Prefix() + "Last " + std::to_string(port) + " " + std::to_string(timeoutMs));
    frame = m_Script->m_LastFrame;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::DetectVidStd(int port, int& vidStd, int& payloadId, int& value, int& linkStd)
{
    m_Script->Add(Prefix() + "Detect " + std::to_string(port));
    vidStd = m_Script->m_DetectedStd;
    payloadId = 0;
    value = 0;
    linkStd = 0;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::GetPortStatus(int port, KvaPortStatus& status)
{
    m_Script->Add(Prefix() + "Status " + std::to_string(port));
    status.m_LastDmaUs = 1234;
    return KVAPI_OK;
}

KVAPI_RESULT ScriptedFrameHal::ClearRxReg4Bit0()
{
    m_Script->Add(Prefix() + "Skip");
    return KVAPI_OK;
}

ChannelTestDevice::ChannelTestDevice(std::shared_ptr<FrameScript> script)
    : m_Hal(std::make_unique<ScriptedFrameHal>(std::move(script), -1))
{
}

ChannelTestDevice::~ChannelTestDevice() = default;

KvCaps& ChannelTestDevice::GetPortCaps(KvCaps& caps, int port)
{
    // The port is zero-based here; one outside the range gets empty capabilities.
    caps = (port >= 0 && port < m_PortCount) ? m_Caps : KvCaps{};
    return caps;
}

KVAPI_RESULT ChannelTestDevice::ApplyGenlockToOutputs(int)
{
    ++m_GenlockCalls;
    return KVAPI_OK;
}
