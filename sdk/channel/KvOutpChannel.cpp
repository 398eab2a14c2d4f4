/*
 * Public calls on an output port are turned into calls on an OutpChannel implementation that
 * AttachToDevice picks for the device and publishes in m_pImpl. A forwarded call first opens a
 * Call, which enters the shared use counter and yields the implementation, and then goes through
 * PlainCall or, if it must not overlap other locked operations, through LockedCall. Detach drains
 * that same counter before it destroys the implementation, so a running call doesn't lose the
 * object beneath it. Attaching, detaching and reading the port descriptor are serialised by
 * m_AttachMutex instead. Argument and capability checks that the implementation is not asked to
 * make are done here before forwarding.
 */
#include <kvapi/KvOutpChannel.h>

#include <cstdint>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvIpPars.h>

#include "channel/ChannelFacade.h"
#include "channel/ChannelMakers.h"
#include "channel/ChannelTime.h"
#include "channel/OutpChannel.h"
#include "core/IoConfigTable.h"
#include "core/IpPars.h"
#include "device/IDevice.h"

// Ties the generic bracket to this channel's use counter and implementation pointer. It is a
// nested class so that it can reach those private members, and the macros below create one on the
// stack so the bracket lasts until the forwarded result has been returned.
class KvOutpChannel::Call : public ChannelCall<OutpChannel> {
public:
    explicit Call(KvOutpChannel& channel) : ChannelCall(channel.m_pUseCount, channel.m_pImpl) {}
};

namespace {

using OutCall = ChannelCall<OutpChannel>;

// A bracketed call that also holds the implementation's operation lock.
template <typename F>
KVAPI_RESULT LockedCall(OutCall& call, F&& forward)
{
    // The bracket may not have been entered, for instance because nothing is attached. The
    // implementation must not be touched then, and the bracket itself knows which error to report.
    if (!call.Ok())
        return call.Result();
    // A failed Lock means the lock is not held, so both the operation and the Unlock are skipped
    // and the lock's own error goes to the caller.
    const KVAPI_RESULT locked = call->Lock();
    if (!KvapiSucceeded(locked))
        return locked;
    // The result is kept in a local so that Unlock runs before returning. Early returns inside the
    // lambda only leave the lambda, so they still reach Unlock.
    const KVAPI_RESULT result = forward(*call);
    call->Unlock();
    return result;
}

// Enters the bracket without taking the operation lock. Such a call is protected against Detach
// but may run alongside a locked operation, so anything that must be exclusive belongs in
// LockedCall.
template <typename F>
KVAPI_RESULT PlainCall(OutCall& call, F&& forward)
{
    if (!call.Ok())
        return call.Result();
    return forward(*call);
}

} // namespace

// Expands to a local named call plus a return statement, so it must be the last statement of a
// KvOutpChannel method and can appear once per scope. The expression is a member call on impl, and
// its arguments are captured by reference, which lets output parameters be written directly.
#define KV_OUT_CALL(expr)                                                                                   \
    Call call(*this);                                                                                       \
    return PlainCall(call, [&](OutpChannel& impl) { return impl.expr; })

// Same shape and same restrictions as KV_OUT_CALL, with the operation lock held while the
// expression runs.
#define KV_OUT_LOCKED(expr)                                                                                 \
    Call call(*this);                                                                                       \
    return LockedCall(call, [&](OutpChannel& impl) { return impl.expr; })

// A constructor cannot return a result code, so a counter that could not be created stays null
// here and is reported by AttachToDevice as KVAPI_E_OUT_OF_MEM.
KvOutpChannel::KvOutpChannel() : m_pUseCount(UseCounterCreate()) {}

KvOutpChannel::~KvOutpChannel()
{
    // Detach works on the use counter, so it has to come before the counter is deleted. On a
    // channel that was not attached it just returns KVAPI_E_NOT_ATTACHED, which is ignored.
    Detach(KVAPI_INSTANT_DETACH);
    UseCounterDelete(m_pUseCount);
}

KVAPI_RESULT KvOutpChannel::AttachToPort(KvDevice* device, int port, bool probeOnly)
{
    // A null device is passed on as a null IDevice, which reaches CheckAttachPort before anything
    // dereferences it.
    return AttachToDevice(device != nullptr ? device->GetDevice() : nullptr, port, probeOnly);
}

KVAPI_RESULT KvOutpChannel::AttachToDevice(IDevice* device, int port, bool probeOnly)
{
    // Held for the whole attach, so two threads cannot both find the channel free and each create
    // an implementation.
    std::lock_guard<std::mutex> guard(m_AttachMutex);
    if (Impl() != nullptr)
        return KVAPI_E_ATTACHED;
    KvCaps caps;
    const KVAPI_RESULT result = CheckAttachPort(device, port, caps);
    if (!KvapiSucceeded(result))
        return result;
    // Callers count ports from 1 while the probe and the makers take a zero-based index, so port 1
    // becomes index 0.
    const int index = port - 1;
    // One of the three capabilities is enough. A port with none of them cannot serve as an output
    // in any form handled here.
    if (!caps.Has(KVAPI_CAP_OUTPUT) && !caps.Has(KVAPI_CAP_IP) && !caps.Has(KVAPI_CAP_PHASENOISE))
        return KVAPI_E_NO_KV_OUTPUT;
    // A probe ends here without creating an implementation or changing the channel's state. An IP
    // port passes at once, while for other ports the answer depends on the direction check in
    // ProbeDirectedPort.
    if (probeOnly)
        return caps.Has(KVAPI_CAP_IP)
                   ? KVAPI_OK
                   : ProbeDirectedPort(device, index, caps, KVAPI_IOCONFIG_OUTPUT, KVAPI_E_NO_KV_OUTPUT);
    if (m_pUseCount == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    // The choice depends on the port's capabilities, on whether the device has function blocks and
    // on its category. A null maker means there is no implementation for that combination.
    const OutpChannelMaker maker =
        GetOutpChannelMaker(ChooseOutpChannel(caps, device->HasFunctionBlocks(), device->Category()));
    if (maker == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    // The maker receives the address of m_Detaching, the flag that Detach raises before it starts
    // waiting, so that flag has to stay at a fixed address. The remaining arguments are the
    // members that make up the attached state, and they are handed over while m_AttachMutex is
    // still held.
    return CompleteAttach(
        maker(index, &m_Detaching), [&](OutpChannel& impl) { return impl.AttachToHal(device); }, device, port,
        m_PortDesc, m_Detaching, m_pImpl, m_pUseCount);
}

KVAPI_RESULT KvOutpChannel::Detach(int flags)
{
    std::lock_guard<std::mutex> guard(m_AttachMutex);
    OutpChannel* impl = Impl();
    if (impl == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Discarding the FIFO and waiting for it to drain contradict each other, so asking for both is
    // refused before anything changes. Either flag alone, or neither, is accepted.
    if ((flags & (KVAPI_INSTANT_DETACH | KVAPI_WAIT_UNTIL_SENT)) == (KVAPI_INSTANT_DETACH | KVAPI_WAIT_UNTIL_SENT))
        return KVAPI_E_INVALID_FLAGS;
    // Raised before the wait below, because the implementation was made with this flag's address
    // and a call in progress can only react to it if it is set by then.
    m_Detaching = true;
    // The code below uses impl without a bracket and finally deletes it, so it may run only after
    // the counter has been drained successfully.
    const KVAPI_RESULT result = UseCounterDetach(m_pUseCount, &ChannelSleepForDetach, nullptr);
    if (!KvapiSucceeded(result))
        return result; // the calls in progress keep the channel; it stays usable
    // Waiting comes before transmission is set to idle, so that queued data can still go out. With
    // neither flag set, the channel goes straight to idle with no wait and no reset.
    if ((flags & KVAPI_WAIT_UNTIL_SENT) != 0)
        impl->WaitFifoEmpty();
    if ((flags & KVAPI_INSTANT_DETACH) != 0)
        impl->Reset(0);
    impl->SetTxControl(KVAPI_TXCTRL_IDLE);
    if (impl->HasCap(KVAPI_CAP_INPUT) && impl->HasCap(KVAPI_CAP_OUTPUT))
        impl->LedControl(5);
    // The pointer is cleared before the delete, so a later caller finds no implementation instead
    // of the address of a destroyed one.
    m_pImpl.store(nullptr, std::memory_order_release);
    delete impl;
    return KVAPI_OK;
}

KVAPI_RESULT KvOutpChannel::GetDescriptor(KvPortDesc& desc)
{
    // Uses the attach mutex instead of a Call because only m_PortDesc is read, not the
    // implementation. As a result this waits for an attach or detach that is under way.
    std::lock_guard<std::mutex> guard(m_AttachMutex);
    if (Impl() == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    desc = m_PortDesc;
    return KVAPI_OK;
}

// Goes through Reset, so it takes the operation lock and uses the same mode 0 as an instant
// detach.
KVAPI_RESULT KvOutpChannel::ClearFifo() { return Reset(0); }
KVAPI_RESULT KvOutpChannel::ClearFlags(int mask) { KV_OUT_CALL(ClearFlags(mask)); }
KVAPI_RESULT KvOutpChannel::ClearSfnErrors() { KV_OUT_CALL(ClearSfnErrors()); }
KVAPI_RESULT KvOutpChannel::GetAttribute(int attribute, const ModParSet& pars, int& value)
{
    KV_OUT_CALL(GetAttributeForPars(attribute, pars, value));
}
KVAPI_RESULT KvOutpChannel::GetAttribute(int attribute, int& value) { KV_OUT_CALL(GetAttribute(attribute, value)); }

KVAPI_RESULT KvOutpChannel::GetExtClkFreq(int& frequency)
{
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        // Either capability is sufficient; the request is refused only when both are missing.
        if (!impl.HasCap(KVAPI_CAP_EXTTSRATE) && !impl.HasCap(KVAPI_CAP_EXTRATIO))
            return KVAPI_E_NOT_SUPPORTED;
        return impl.GetExtClkFreq(frequency);
    });
}

KVAPI_RESULT KvOutpChannel::GetFailsafeAlive(bool& alive)
{
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        return impl.HasCap(KVAPI_CAP_FAILSAFE) ? impl.GetFailsafeAlive(alive) : KVAPI_E_NOT_SUPPORTED;
    });
}

KVAPI_RESULT KvOutpChannel::GetFailsafeConfig(bool& enable, int& timeout)
{
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        return impl.HasCap(KVAPI_CAP_FAILSAFE) ? impl.GetFailsafeConfig(enable, timeout) : KVAPI_E_NOT_SUPPORTED;
    });
}

KVAPI_RESULT KvOutpChannel::GetFifoLoad(int& bytes, int flags) { KV_OUT_CALL(GetFifoLoad(bytes, flags)); }

KVAPI_RESULT KvOutpChannel::GetFifoSize(int& bytes)
{
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        const KVAPI_RESULT result = impl.GetFifoSize(bytes);
        // Firmware 1 of type 2987 reports more room than its FIFO has.
        if (KvapiSucceeded(result) && m_PortDesc.m_DvcDesc.m_TypeNumber == 2987 &&
            m_PortDesc.m_DvcDesc.m_FirmwareVersion == 1)
            bytes -= 4112;
        return result;
    });
}

KVAPI_RESULT KvOutpChannel::GetFifoSizeMax(int& bytes) { KV_OUT_CALL(GetFifoSizeMax(bytes)); }
KVAPI_RESULT KvOutpChannel::GetFifoSizeTyp(int& bytes) { KV_OUT_CALL(GetFifoSizeTyp(bytes)); }
KVAPI_RESULT KvOutpChannel::GetFlags(int& status, int& latched) { KV_OUT_CALL(GetFlags(status, latched)); }

KVAPI_RESULT KvOutpChannel::GetIoConfig(int group, int& value, int& subValue, int64_t& parXtra0, int64_t& parXtra1)
{
    KvCaps needed;
    // The two -1 arguments leave value and subvalue open, so only the group's own requirements are
    // collected. An error for the group is returned even if the channel is not attached.
    KVAPI_RESULT result = IoConfigTable::Instance().ToCaps(group, -1, -1, needed);
    if (!KvapiSucceeded(result))
        return result;
    // This gives an early answer only. The Call below checks again, since a Detach can slip in
    // between the two.
    if (Impl() == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        KvCaps caps;
        impl.GetCaps(caps);
        if (!caps.Contains(needed))
            return KVAPI_E_NOT_SUPPORTED;
        // Outputs are preset to -1 so that whatever the implementation leaves unset has a defined
        // value. This follows the capability check, so an unsupported group leaves the caller's
        // variables as they were.
        value = subValue = -1;
        parXtra0 = parXtra1 = -1;
        const KVAPI_RESULT read = impl.GetIoConfig(group, value, subValue, parXtra0, parXtra1);
        // The outputs already hold the configuration that was read when this error is returned.
        if (KvapiSucceeded(read) && group == KVAPI_IOCONFIG_IODIR && value == KVAPI_IOCONFIG_INPUT)
            return KVAPI_E_NOT_SUPPORTED; // a bidirectional port set to input is no output now
        return read;
    });
}

KVAPI_RESULT KvOutpChannel::GetIoConfig(int group, int& value, int& subValue, int64_t& parXtra0)
{
    int64_t scratch = -1;
    return GetIoConfig(group, value, subValue, parXtra0, scratch);
}

KVAPI_RESULT KvOutpChannel::GetIoConfig(int group, int& value, int& subValue)
{
    int64_t a = -1, b = -1;
    return GetIoConfig(group, value, subValue, a, b);
}

KVAPI_RESULT KvOutpChannel::GetIoConfig(int group, int& value)
{
    int subValue = -1;
    int64_t a = -1, b = -1;
    return GetIoConfig(group, value, subValue, a, b);
}

KVAPI_RESULT KvOutpChannel::GetIpPars(IpPars& pars) { KV_OUT_CALL(GetIpPars(pars)); }

KVAPI_RESULT KvOutpChannel::GetIpPars(KvIpPars& pars)
{
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        IpPars internal;
        // The implementation fills the internal form, which is converted only on success, so a
        // failed read leaves the caller's structure alone.
        const KVAPI_RESULT result = impl.GetIpPars(internal);
        if (KvapiSucceeded(result))
            pars.FromInternal(internal);
        return result;
    });
}

KVAPI_RESULT KvOutpChannel::GetMaxFifoSize(int& bytes) { return GetFifoSizeMax(bytes); }
KVAPI_RESULT KvOutpChannel::GetModControl(int& modType, int& par1, int& par2, int& par3, void*& extra)
{
    KV_OUT_CALL(GetModControl(modType, par1, par2, par3, extra));
}
KVAPI_RESULT KvOutpChannel::GetOutputLevel(int& level) { KV_OUT_CALL(GetOutputLevel(level)); }
KVAPI_RESULT KvOutpChannel::GetRfControl(double& frequencyHz, int& lock) { KV_OUT_CALL(GetRfControl(frequencyHz, lock)); }

KVAPI_RESULT KvOutpChannel::GetRfControl(int& frequencyHz, int& lock)
{
    double hz = 0;
    const KVAPI_RESULT result = GetRfControl(hz, lock);
    // The cast drops any fraction of a hertz, and a 32-bit int ends at 2147483647 Hz. Higher
    // frequencies need the int64_t or double overload.
    if (KvapiSucceeded(result))
        frequencyHz = static_cast<int>(hz);
    return result;
}

KVAPI_RESULT KvOutpChannel::GetRfControl(int64_t& frequencyHz, int& lock)
{
    double hz = 0;
    const KVAPI_RESULT result = GetRfControl(hz, lock);
    if (KvapiSucceeded(result))
        frequencyHz = static_cast<int64_t>(hz);
    return result;
}

KVAPI_RESULT KvOutpChannel::GetSfnMaxTimeDiff(int& value) { KV_OUT_CALL(GetSfnMaxTimeDiff(value)); }
KVAPI_RESULT KvOutpChannel::GetSfnStatus(int& status) { KV_OUT_CALL(GetSfnStatus(status)); }
KVAPI_RESULT KvOutpChannel::GetSfnTimeDiff(int& value, int& flags) { KV_OUT_CALL(GetSfnTimeDiff(value, flags)); }
KVAPI_RESULT KvOutpChannel::GetSpiClk(int& frequency) { KV_OUT_CALL(GetSpiClk(frequency)); }

KVAPI_RESULT KvOutpChannel::GetModel166Status(int& value, int& extra)
{
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        // Tested inside the bracket, so an unattached channel reports the bracket's error and
        // m_PortDesc is read only while Detach is held off.
        if (m_PortDesc.m_DvcDesc.m_TypeNumber != 166)
            return KVAPI_E_NOT_SUPPORTED;
        return impl.GetModel166Status(value, extra);
    });
}

KVAPI_RESULT KvOutpChannel::GetTsRateBps(int& numerator, int& denominator)
{
    Call call(*this);
    return PlainCall(call, [&](OutpChannel& impl) {
        KvFraction rate;
        const KVAPI_RESULT result = impl.GetTsRateBps(rate);
        if (KvapiSucceeded(result)) {
            // The parts are narrowed to int only after LimitBits has run. On failure neither
            // output is written.
            rate.LimitBits(32);
            numerator = static_cast<int>(rate.m_Num);
            denominator = static_cast<int>(rate.m_Den);
        }
        return result;
    });
}

KVAPI_RESULT KvOutpChannel::GetTsRateBps(int& bitsPerSecond) { KV_OUT_CALL(GetTsRateBps(bitsPerSecond)); }
KVAPI_RESULT KvOutpChannel::GetTxControl(int& txControl) { KV_OUT_CALL(GetTxControl(txControl)); }
KVAPI_RESULT KvOutpChannel::GetTxMode(int& txMode, int& stuffMode) { KV_OUT_CALL(GetTxMode(txMode, stuffMode)); }

KVAPI_RESULT KvOutpChannel::LedControl(int ledControl)
{
    // Accepts 0 to 3 and 5. The test precedes the bracket, so a bad value gives
    // KVAPI_E_INVALID_MODE even on an unattached channel.
    if (ledControl < 0 || ledControl > 5 || ledControl == 4)
        return KVAPI_E_INVALID_MODE;
    KV_OUT_CALL(LedControl(ledControl));
}

KVAPI_RESULT KvOutpChannel::Reset(int resetMode) { KV_OUT_LOCKED(Reset(resetMode)); }
KVAPI_RESULT KvOutpChannel::SetFailsafeAlive() { KV_OUT_CALL(SetFailsafeAlive()); }

KVAPI_RESULT KvOutpChannel::SetFailsafeConfig(bool enable, int timeout)
{
    // Rounds toward zero: 119 becomes 100, and anything from 1 to 19 becomes 0.
    const int rounded = timeout - timeout % 20; // the watchdog counts in steps of 20 ms
    KV_OUT_CALL(SetFailsafeConfig(enable, rounded));
}

KVAPI_RESULT KvOutpChannel::SetFifoSize(int bytes)
{
    Call call(*this);
    return LockedCall(call, [&](OutpChannel& impl) {
        // The limit is read under the same lock that covers the change, so the size is checked
        // against the limit in force when it is applied.
        int max = 0;
        const KVAPI_RESULT result = impl.GetFifoSizeMax(max);
        if (!KvapiSucceeded(result))
            return result;
        // The size must be a positive multiple of 16 no larger than the limit: 32 can pass, while
        // 0, 24 and negative sizes are refused.
        if (bytes < 16 || bytes % 16 != 0 || bytes > max)
            return KVAPI_E_INVALID_SIZE;
        return impl.SetFifoSize(bytes);
    });
}

KVAPI_RESULT KvOutpChannel::SetFifoSizeMax()
{
    int max = 0;
    const KVAPI_RESULT result = GetFifoSizeMax(max);
    if (!KvapiSucceeded(result))
        return result;
    // The maximum is read in one bracket and applied in another. It passes through the same checks
    // as a caller's size, so it too must be a multiple of 16.
    return SetFifoSize(max);
}

KVAPI_RESULT KvOutpChannel::SetFifoSizeTyp() { KV_OUT_LOCKED(SetFifoSizeTyp()); }

KVAPI_RESULT KvOutpChannel::SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1)
{
    KvCaps needed;
    // Unlike GetIoConfig, this looks at value and subvalue as well, because a particular setting
    // can need more than its group does.
    const KVAPI_RESULT result = IoConfigNeeds(group, value, subValue, needed);
    if (!KvapiSucceeded(result))
        return result;
    if (Impl() == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // One bracket covers the checks and the change, so the implementation cannot go away between
    // them. The checks run without the operation lock, which LockedCall takes only for the final
    // step.
    Call call(*this);
    if (!call.Ok())
        return call.Result();
    KvCaps caps;
    call->GetCaps(caps);
    if (!caps.Contains(needed))
        return KVAPI_E_NOT_SUPPORTED;
    // These two standards need an implementation built on function blocks, even when the port's
    // capabilities match.
    if (group == KVAPI_IOCONFIG_IOSTD && (value == KVAPI_IOCONFIG_12GSDI || value == KVAPI_IOCONFIG_6GSDI) &&
        !call->UsesFunctionBlocks())
        return KVAPI_E_NOT_SUPPORTED;
    if (group == KVAPI_IOCONFIG_IODIR) {
        // An output channel may not turn its own port into an input.
        if (value == KVAPI_IOCONFIG_INPUT)
            return KVAPI_E_INVALID_ARG;
        // For this range of output subvalues parXtra0 names another port, counted from 1. On a
        // four-port device 1 to 4 pass and 0 or 5 is refused. The range test relies on the
        // constants from DBLBUF to LOOPTHR being consecutive.
        if (value == KVAPI_IOCONFIG_OUTPUT && subValue >= KVAPI_IOCONFIG_DBLBUF && subValue <= KVAPI_IOCONFIG_LOOPTHR &&
            (parXtra0 < 1 || parXtra0 > call->GetPortCount()))
            return KVAPI_E_INVALID_ARG;
    }
    return LockedCall(call, [&](OutpChannel& impl) {
        return impl.SetIoConfig(group, value, subValue, parXtra0, parXtra1);
    });
}

KVAPI_RESULT KvOutpChannel::SetIpPars(const IpPars& pars) { KV_OUT_CALL(SetIpPars(pars)); }

KVAPI_RESULT KvOutpChannel::SetIpPars(const KvIpPars& pars)
{
    // Converts to the internal form first, so the overload taking IpPars does the forwarding and
    // there is one path to the implementation.
    IpPars internal;
    internal.FromPublic(pars);
    return SetIpPars(internal);
}

KVAPI_RESULT KvOutpChannel::SetModSampleOption(int option) { KV_OUT_CALL(SetModSampleOption(option)); }
KVAPI_RESULT KvOutpChannel::SetModControl(int modType, int par1, int par2, int par3)
{
    KV_OUT_CALL(SetModControl(modType, par1, par2, par3));
}
KVAPI_RESULT KvOutpChannel::SetModControl(const ModIsdbtPars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const ModIsdbs3Pars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const ModIsdbsPars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const ModIqPars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const KvDvbT2Pars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const ModType37Pars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const CidPars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const KvDvbC2Pars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetModControl(const ModCmmbPars& pars) { KV_OUT_CALL(SetModControl(pars)); }
KVAPI_RESULT KvOutpChannel::SetChannelModelling(bool enable, const ChannelModel& model)
{
    KV_OUT_CALL(SetChannelModelling(enable, model));
}
KVAPI_RESULT KvOutpChannel::SetCustomRollOff(bool enable, const std::vector<CustomRollOffEntry>& coefficients)
{
    KV_OUT_CALL(SetCustomRollOff(enable, coefficients));
}
KVAPI_RESULT KvOutpChannel::SetModParsTag(const char* tag)
{
    if (tag == nullptr)
        return KVAPI_E_INVALID_ARG; // the modulator copies 12 characters from it
    KV_OUT_CALL(SetModParsTag(tag));
}
KVAPI_RESULT KvOutpChannel::SetMultiModConfig(int numChannels, int value) { KV_OUT_CALL(SetMultiModConfig(numChannels, value)); }
KVAPI_RESULT KvOutpChannel::SetOutputLevel(int level) { KV_OUT_CALL(SetOutputLevel(level)); }

KVAPI_RESULT KvOutpChannel::SetPhaseNoiseRate(int32_t numerator, int32_t denominator)
{
    if (denominator == 0)
        return KVAPI_E_INVALID_ARG;
    KV_OUT_CALL(SetPhaseNoiseRate(KvFraction(int64_t{numerator}, int64_t{denominator})));
}

KVAPI_RESULT KvOutpChannel::SetModel166Control(int onOff)
{
    // Type and attachment are tested together, so an unattached channel gets KVAPI_E_NOT_SUPPORTED
    // here, unlike in GetModel166Status.
    if (m_PortDesc.m_DvcDesc.m_TypeNumber != 166 || Impl() == nullptr)
        return KVAPI_E_NOT_SUPPORTED;
    if (onOff != 0 && onOff != 1)
        return KVAPI_E_INVALID_MODE;
    KV_OUT_CALL(SetModel166Control(onOff));
}

KVAPI_RESULT KvOutpChannel::SetRfControl(int frequencyHz) { return SetRfControl(static_cast<double>(frequencyHz)); }
KVAPI_RESULT KvOutpChannel::SetRfControl(double frequencyHz) { KV_OUT_CALL(SetRfControl(frequencyHz)); }
// A double holds whole numbers exactly up to 2 to the power 53, far above any radio frequency in
// hertz, so this conversion loses nothing in practice.
KVAPI_RESULT KvOutpChannel::SetRfControl(int64_t frequencyHz) { return SetRfControl(static_cast<double>(frequencyHz)); }
KVAPI_RESULT KvOutpChannel::SetRfMode(int selector, int mode) { KV_OUT_CALL(SetRfMode(selector, mode)); }
KVAPI_RESULT KvOutpChannel::SetRfMode(int mode) { KV_OUT_CALL(SetRfMode(mode)); }
KVAPI_RESULT KvOutpChannel::SetSfnControl(int mode) { KV_OUT_CALL(SetSfnControl(mode)); }
KVAPI_RESULT KvOutpChannel::SetSfnControl(int mode, int timeOffset) { KV_OUT_CALL(SetSfnControl(mode, timeOffset)); }
KVAPI_RESULT KvOutpChannel::SetSnr(int mode, int snr) { KV_OUT_CALL(SetSnr(mode, snr)); }
KVAPI_RESULT KvOutpChannel::SetSpiClk(int frequency) { KV_OUT_LOCKED(SetSpiClk(frequency)); }

KVAPI_RESULT KvOutpChannel::SetTsRateBps(int numerator, int denominator)
{
    // Refused before a KvFraction is built, since a rate with a zero denominator has no value.
    if (denominator == 0)
        return KVAPI_E_INVALID_ARG;
    KV_OUT_LOCKED(SetTsRateBps(KvFraction(int64_t{numerator}, int64_t{denominator})));
}

KVAPI_RESULT KvOutpChannel::SetTsRateBps(int bitsPerSecond) { KV_OUT_LOCKED(SetTsRateBps(bitsPerSecond)); }

KVAPI_RESULT KvOutpChannel::SetTsRateRatio(int numerator, int denominator)
{
    Call call(*this);
    return LockedCall(call, [&](OutpChannel& impl) {
        if (!impl.HasCap(KVAPI_CAP_EXTRATIO))
            return KVAPI_E_NOT_SUPPORTED;
        return impl.SetTsRateRatio(numerator, denominator);
    });
}

KVAPI_RESULT KvOutpChannel::SetTxControl(int txControl) { KV_OUT_LOCKED(SetTxControl(txControl)); }

KVAPI_RESULT KvOutpChannel::SetTxMode(int txMode, int stuffMode)
{
    // These two bits exclude each other whatever the device, so the test needs no implementation
    // and comes before the bracket.
    if ((txMode & 0x10) != 0 && (txMode & 0x1000) != 0)
        return KVAPI_E_INVALID_MODE;
    Call call(*this);
    return LockedCall(call, [&](OutpChannel& impl) {
        int mode = txMode;
        // The forbidden combination depends on the type. Type 166 refuses any mode with bit 0x20,
        // while other types refuse modes whose low five bits equal 0x12. Mode 0x12 therefore
        // passes this test on type 166 only.
        if (impl.GetTypeNumber() == 166) {
            if ((mode & 0x20) != 0)
                return KVAPI_E_INVALID_MODE;
        } else if ((mode & 0x1F) == 0x12) {
            return KVAPI_E_INVALID_MODE;
        }
        if ((mode & 0x1000) != 0) {
            // A mode with 0x1000 but no accepted field gets 0x1100 merged in: 0x1000 becomes
            // 0x1100, while 0x1200 is kept. Bits outside the mask are not part of the comparison.
            const int sdiField = mode & 0x1F00;
            if (sdiField != 0x1100 && sdiField != 0x1200)
                mode |= 0x1100;
            // This bit lies outside the field mask, so it survives the step above: 0x3000 has
            // become 0x3100 by now and still needs the capability.
            if ((mode & 0x2000) != 0 && !impl.HasCap(KVAPI_CAP_HUFFMAN))
                return KVAPI_E_INVALID_MODE;
            if ((mode & 0x10000) != 0 && !impl.HasCap(KVAPI_CAP_SDI10BNBO))
                return KVAPI_E_INVALID_MODE;
        }
        return impl.SetTxMode(mode, stuffMode);
    });
}

KVAPI_RESULT KvOutpChannel::SetTxPolarity(int polarity) { KV_OUT_LOCKED(SetTxPolarity(polarity)); }

KVAPI_RESULT KvOutpChannel::Write(const void* buffer, int numBytes, int flags)
{
    Call call(*this);
    return LockedCall(call, [&](OutpChannel& impl) {
        int control = -1;
        // The state is read first, but a failure is reported only after the argument checks. A
        // negative size on an idle channel therefore gives KVAPI_E_INVALID_SIZE, not KVAPI_E_IDLE.
        const KVAPI_RESULT controlRead = impl.GetTxControl(control);
        if (numBytes < 0)
            return KVAPI_E_INVALID_SIZE;
        // Applies only to implementations that require aligned transfers, and then to both address
        // and length. A length of 188 passes because it is 47 times 4, while 190 is refused.
        if (impl.AlignedXfers() && (reinterpret_cast<uintptr_t>(buffer) % 4 != 0 || numBytes % 4 != 0))
            return KVAPI_E_INVALID_BUF;
        if (!KvapiSucceeded(controlRead))
            return controlRead;
        // Data is accepted only after SetTxControl has moved the channel out of idle. SetTxControl
        // and Reset take the same operation lock, so they cannot change the state between this
        // check and the start of the write.
        if (control == KVAPI_TXCTRL_IDLE)
            return KVAPI_E_IDLE;
        return impl.Write(buffer, numBytes, flags);
    });
}

KVAPI_RESULT KvOutpChannel::GetModStatus(bool& active, int& a, int& b, int& c)
{
    // Set before the bracket, so the caller gets defined values even when the call cannot be
    // entered.
    active = false;
    a = b = c = 0;
    KV_OUT_CALL(GetModStatus(active, a, b, c));
}
