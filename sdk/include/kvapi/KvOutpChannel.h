#pragma once
// The public object through which an application drives one output port of an attached KvDevice. It
// picks the implementation that suits the port when attached and forwards every operation to it;
// operations the port's implementation does not carry answer KVAPI_E_NOT_SUPPORTED. Ports are
// 1-based. Any number of threads may call one object; attach and detach of one object are
// serialised, and a detach waits (about 100 ms at most) for the calls in progress. The object must
// not be destroyed while another thread is inside one of its operations.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "KvChannelDefs.h"
#include "KvDevice.h"
#include "KvFraction.h"
#include "KvModulatorRecords.h"
#include "KvPortDesc.h"
#include "KvapiResult.h"

class IDevice;
struct IpPars;
struct KvIpPars;
class OutpChannel;

class KvOutpChannel {
public:
    KvOutpChannel();
    virtual ~KvOutpChannel();
    KvOutpChannel(const KvOutpChannel&) = delete;
    KvOutpChannel& operator=(const KvOutpChannel&) = delete;

    // probeOnly: only tell whether the port could be attached (KVAPI_OK or why not); nothing is held.
    virtual KVAPI_RESULT AttachToPort(KvDevice* device, int port, bool probeOnly = false);
    virtual KVAPI_RESULT ClearFifo();
    virtual KVAPI_RESULT ClearFlags(int mask);
    virtual KVAPI_RESULT ClearSfnErrors();
    virtual KVAPI_RESULT Detach(int flags);
    virtual KVAPI_RESULT GetAttribute(int attribute, const ModParSet& pars, int& value);
    virtual KVAPI_RESULT GetAttribute(int attribute, int& value);
    virtual KVAPI_RESULT GetDescriptor(KvPortDesc& desc);
    virtual KVAPI_RESULT GetExtClkFreq(int& frequency);
    virtual KVAPI_RESULT GetFailsafeAlive(bool& alive);
    virtual KVAPI_RESULT GetFailsafeConfig(bool& enable, int& timeout);
    virtual KVAPI_RESULT GetFifoLoad(int& bytes, int flags = 0);
    virtual KVAPI_RESULT GetFifoSize(int& bytes);
    virtual KVAPI_RESULT GetFifoSizeMax(int& bytes);
    virtual KVAPI_RESULT GetFifoSizeTyp(int& bytes);
    virtual KVAPI_RESULT GetFlags(int& status, int& latched);
    virtual KVAPI_RESULT GetIoConfig(int group, int& value, int& subValue, int64_t& parXtra0, int64_t& parXtra1);
    virtual KVAPI_RESULT GetIoConfig(int group, int& value, int& subValue, int64_t& parXtra0);
    virtual KVAPI_RESULT GetIoConfig(int group, int& value, int& subValue);
    virtual KVAPI_RESULT GetIoConfig(int group, int& value);
    virtual KVAPI_RESULT GetIpPars(IpPars& pars);
    virtual KVAPI_RESULT GetIpPars(KvIpPars& pars);
    virtual KVAPI_RESULT GetMaxFifoSize(int& bytes);
    virtual KVAPI_RESULT GetModControl(int& modType, int& par1, int& par2, int& par3, void*& extra);
    virtual KVAPI_RESULT GetOutputLevel(int& level);
    virtual KVAPI_RESULT GetRfControl(double& frequencyHz, int& lock);
    virtual KVAPI_RESULT GetRfControl(int& frequencyHz, int& lock);
    virtual KVAPI_RESULT GetRfControl(int64_t& frequencyHz, int& lock);
    virtual KVAPI_RESULT GetSfnMaxTimeDiff(int& value);
    virtual KVAPI_RESULT GetSfnStatus(int& status);
    virtual KVAPI_RESULT GetSfnTimeDiff(int& value, int& flags);
    virtual KVAPI_RESULT GetSpiClk(int& frequency);
    virtual KVAPI_RESULT GetModel166Status(int& value, int& extra);
    virtual KVAPI_RESULT GetTsRateBps(int& numerator, int& denominator);
    virtual KVAPI_RESULT GetTsRateBps(int& bitsPerSecond);
    virtual KVAPI_RESULT GetTxControl(int& txControl);
    virtual KVAPI_RESULT GetTxMode(int& txMode, int& stuffMode);
    virtual KVAPI_RESULT LedControl(int ledControl);
    virtual KVAPI_RESULT Reset(int resetMode);
    virtual KVAPI_RESULT SetFailsafeAlive();
    virtual KVAPI_RESULT SetFailsafeConfig(bool enable, int timeout);
    virtual KVAPI_RESULT SetFifoSize(int bytes);
    virtual KVAPI_RESULT SetFifoSizeMax();
    virtual KVAPI_RESULT SetFifoSizeTyp();
    virtual KVAPI_RESULT SetIoConfig(int group, int value, int subValue, int64_t parXtra0 = -1, int64_t parXtra1 = -1);
    virtual KVAPI_RESULT SetIpPars(const IpPars& pars);
    virtual KVAPI_RESULT SetIpPars(const KvIpPars& pars);
    virtual KVAPI_RESULT SetModSampleOption(int option);
    virtual KVAPI_RESULT SetChannelModelling(bool enable, const ChannelModel& model);
    virtual KVAPI_RESULT SetCustomRollOff(bool enable, const std::vector<CustomRollOffEntry>& coefficients);
    // tag: 12 characters, not terminated.
    virtual KVAPI_RESULT SetModParsTag(const char* tag);
    virtual KVAPI_RESULT SetModControl(int modType, int par1, int par2, int par3);
    // One parameter record each, on modulator ports (the record types come with the modulator).
    virtual KVAPI_RESULT SetModControl(const ModIsdbtPars& pars);  // 12, ISDB-T
    virtual KVAPI_RESULT SetModControl(const ModIsdbs3Pars& pars); // 70, ISDB-S3
    virtual KVAPI_RESULT SetModControl(const ModIsdbsPars& pars);  // 13, ISDB-S
    virtual KVAPI_RESULT SetModControl(const ModIqPars& pars);     // 15, I/Q samples
    virtual KVAPI_RESULT SetModControl(const KvDvbT2Pars& pars);   // 11, DVB-T2
    virtual KVAPI_RESULT SetModControl(const ModType37Pars& pars); // 37
    virtual KVAPI_RESULT SetModControl(const CidPars& pars);       // the DVB carrier identifier
    virtual KVAPI_RESULT SetModControl(const KvDvbC2Pars& pars);   // 52, DVB-C2
    virtual KVAPI_RESULT SetModControl(const ModCmmbPars& pars);   // 50, CMMB
    virtual KVAPI_RESULT SetMultiModConfig(int numChannels, int value);
    virtual KVAPI_RESULT SetOutputLevel(int level);
    virtual KVAPI_RESULT SetPhaseNoiseRate(int32_t numerator, int32_t denominator);
    virtual KVAPI_RESULT SetModel166Control(int onOff);
    virtual KVAPI_RESULT SetRfControl(int frequencyHz);
    virtual KVAPI_RESULT SetRfControl(double frequencyHz);
    virtual KVAPI_RESULT SetRfControl(int64_t frequencyHz);
    virtual KVAPI_RESULT SetRfMode(int selector, int mode);
    virtual KVAPI_RESULT SetRfMode(int mode);
    virtual KVAPI_RESULT SetSfnControl(int mode);
    virtual KVAPI_RESULT SetSfnControl(int mode, int timeOffset);
    virtual KVAPI_RESULT SetSnr(int mode, int snr);
    virtual KVAPI_RESULT SetSpiClk(int frequency);
    virtual KVAPI_RESULT SetTsRateBps(int numerator, int denominator);
    virtual KVAPI_RESULT SetTsRateBps(int bitsPerSecond);
    virtual KVAPI_RESULT SetTsRateRatio(int numerator, int denominator);
    virtual KVAPI_RESULT SetTxControl(int txControl);
    virtual KVAPI_RESULT SetTxMode(int txMode, int stuffMode);
    virtual KVAPI_RESULT SetTxPolarity(int polarity);
    virtual KVAPI_RESULT Write(const void* buffer, int numBytes, int flags = 0);
    virtual KVAPI_RESULT GetModStatus(bool& active, int& a, int& b, int& c);

    // The attach on the device implementation itself (port 1-based, as AttachToPort); AttachToPort resolves its
    // KvDevice to this. For the SDK and its tests.
    KVAPI_RESULT AttachToDevice(IDevice* device, int port, bool probeOnly);

private:
    class Call;
    OutpChannel* Impl() const { return m_pImpl.load(std::memory_order_acquire); }

    KvPortDesc m_PortDesc;
    std::atomic<OutpChannel*> m_pImpl{nullptr};
    std::atomic<int32_t>* m_pUseCount = nullptr;
    std::atomic<bool> m_Detaching{false};
    std::mutex m_AttachMutex; // one attach or detach at a time
};
