/*
 * Forwards each call of the raw-read interface to the wrapped channel and hands its return code
 * back unchanged, so errors are left to the caller. The channel is held by reference and must
 * outlive this object.
 */
#include "engine/RawFrameInput.h"

#include <kvapi/KvChannelDefs.h>
#include <kvapi/KvInpChannel.h>

int KvInpChannelInput::GetMaxFifoSize(int& bytes) { return m_Channel.GetMaxFifoSize(bytes); }
int KvInpChannelInput::GetFifoLoad(int& bytes) { return m_Channel.GetFifoLoad(bytes); }
int KvInpChannelInput::ReadFrame(void* buffer, int& bytes, int timeoutMs)
{
    return m_Channel.ReadFrame(buffer, bytes, timeoutMs);
}
int KvInpChannelInput::GetSdiMode(int& mode)
{
    // GetStatus fills six values in one call; only the mode reaches the caller, the others land in
    // these locals and are dropped.
    int violations = 0, clock = 0, lock = 0, rate = 0, inverted = 0;
    return m_Channel.GetStatus(mode, violations, clock, lock, rate, inverted);
}
int KvInpChannelInput::GetFlags(int& status, int& latched) { return m_Channel.GetFlags(status, latched); }
int KvInpChannelInput::ClearFifo() { return m_Channel.ClearFifo(); }
int KvInpChannelInput::SetRxControl(int control) { return m_Channel.SetRxControl(control); }
int KvInpChannelInput::ClearFlags(int latched) { return m_Channel.ClearFlags(latched); }
int KvInpChannelInput::Detach() { return m_Channel.Detach(KVAPI_INSTANT_DETACH); }
