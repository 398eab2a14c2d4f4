/*
 * Plays back what a test scripted in place of real frame hardware. Frame waits are taken from a
 * queue in order, frame stamps come from a function the test supplies, and messages posted by a
 * thread are collected under a lock for the test to read.
 */
#include "matrix/MxThreadTestSupport.h"

ThreadTestChannel::ThreadTestChannel(ThreadTestDevice* device, int port) : HdChannel(false)
{
    m_pDevice = device;
    m_Port = port;
}

KVAPI_RESULT ThreadTestChannel::WaitForFrame(int64_t& buffer, int64_t& startTime, int64_t& endTime,
                                             int64_t& frameCount, int& field)
{
    // An exhausted script looks like a timeout and leaves the caller's values untouched.
    if (m_Waits.empty())
        return KVAPI_E_TIMEOUT;
    const ScriptedWait w = m_Waits.front();
    m_Waits.pop_front();
    if (KvapiFailed(w.m_Result))
        return w.m_Result;
    buffer = w.m_Buffer;
    startTime = w.m_Start;
    endTime = w.m_End;
    frameCount = w.m_Count;
    field = 1;
    return KVAPI_OK;
}

KVAPI_RESULT ThreadTestChannel::GetFrameInfo(int64_t frame, int& status, int& rxMode, int64_t& startTime,
                                             int64_t& endTime)
{
    // Counted before the check, so unsupported queries count too; the first query is number 0.
    const int query = m_FrameInfoQueries++;
    if (!m_EndOf)
        return KVAPI_E_NOT_SUPPORTED;
    status = 0;
    rxMode = 0;
    endTime = m_EndOf(frame, query);
    // 2160000 ticks is 54000000 / 25, one frame at 25 frames a second on the device's default
    // clock.
    startTime = endTime - 2160000;
    return KVAPI_OK;
}

KVAPI_RESULT ThreadTestChannel::DetectVidStd(int& vidStd)
{
    ++m_Detections;
    if (KvapiSucceeded(m_DetectResult))
        vidStd = m_Detected;
    return m_DetectResult;
}

void MessageSink::PostControlMessage(const Hlm1_0::MxControlMsg& msg)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Messages.push_back(msg);
}

std::vector<Hlm1_0::MxControlMsg> MessageSink::Take()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<Hlm1_0::MxControlMsg> out;
    out.swap(m_Messages);
    return out;
}

std::vector<int> MessageSink::Codes()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<int> out;
    for (const Hlm1_0::MxControlMsg& m : m_Messages)
        out.push_back(m.m_Code);
    return out;
}
