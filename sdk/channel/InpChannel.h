#pragma once
// The interface and common base of every input-channel implementation that KvInpChannel owns. The
// base binds the port (ChannelBase) and detects the input's IO standard by probing the candidates in
// turn; every operation an implementation does not carry answers KVAPI_E_NOT_SUPPORTED. Input
// channels have no lock of their own: the facade's mutex serialises their state changes.

#include "channel/ChannelBase.h"

class InpChannel : public ChannelBase {
public:
    explicit InpChannel(int port) : ChannelBase(port, false) {}
    ~InpChannel() override = default;

    virtual KVAPI_RESULT AttachToHal(IDevice* device, bool exclusive);

    virtual bool IsExclusive() const { return true; }
    virtual KVAPI_RESULT ClearFifo() { return Reset(0); }
    // The IO standard of the signal at the port. Puts the port's standard back afterwards, also after
    // a success: the caller sets the one found.
    virtual KVAPI_RESULT DetectIoStd(int& value, int& subValue);

    virtual KVAPI_RESULT GetSpiClk(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetSpiStatus(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetRxCounter(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT RefreshIoConfig() { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT CheckReadArgs(const void*, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT ClearFlags(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetRxOption(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT FrameReadCheck(uint32_t*, int, int&, bool&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFifoLoad(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFlags(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT FrameReadStart(uint32_t*, int&, bool&) { return KVAPI_E_NOT_SUPPORTED; }
    // After a ReadFrame that timed out with count words of a compressed frame read: the implementation
    // keeps them for the next ReadFrame. Not one of the facade's operations.
    virtual KVAPI_RESULT FrameReadKeep(const uint32_t*, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetMaxFifoSize(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetRxControl(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetRxMode(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetStatus(int&, int&, int&, int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetTsRateBps(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetSdiFrameFormat(bool&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT LedControl(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT PolarityControl(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT ReadData(void*, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT Reset(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetRxControl(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetRxMode(int) { return KVAPI_E_NOT_SUPPORTED; }
};
