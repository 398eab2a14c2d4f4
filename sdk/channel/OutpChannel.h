/*
 * Operations reach an implementation through virtual calls, whose refusing defaults leave their
 * reference arguments untouched. A few members are built on others instead: the flagged and
 * fraction forms, SetFifoSizeTyp and WaitFifoEmpty start to work when the plain calls beneath them
 * are overridden. AttachToHal has to come first, since it makes the lock and binds the port. The
 * operations defined here do not take the lock themselves, so a caller that needs it holds it
 * around them.
 */
#pragma once
// The interface and common base of every output-channel implementation that KvOutpChannel owns. The
// base binds the port (ChannelBase) and keeps the operation lock with which the facade serialises
// state-changing calls; every operation an implementation does not carry answers
// KVAPI_E_NOT_SUPPORTED, so the facade can offer every operation on every port.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <kvapi/KvFraction.h>
#include <kvapi/KvModulatorRecords.h>

#include "channel/ChannelBase.h"
#include "core/IpPars.h"

// Overriding one overload hides the others of that name in the derived class, so an implementation
// needs using declarations to keep them callable on its own type, as NonIpOutpChannel has for
// GetFifoLoad, the rate calls and Write.
class OutpChannel : public ChannelBase {
public:
    explicit OutpChannel(int port) : ChannelBase(port, true) {}
    ~OutpChannel() override = default;

    // Writes must use 4-byte aligned buffers and lengths.
    bool AlignedXfers() const { return m_AlignedXfers; }

    // The operation lock; KVAPI_E_OUT_OF_MEM before AttachToHal made it.
    KVAPI_RESULT Lock();
    // Must come from the thread that took the lock, once for each successful Lock. The mutex is
    // not recursive, so one thread must not lock it twice.
    KVAPI_RESULT Unlock();

    // An override must still call this one, because nothing else creates the private lock; without
    // it Lock and Unlock keep answering KVAPI_E_OUT_OF_MEM.
    virtual KVAPI_RESULT AttachToHal(IDevice* device);

    virtual KVAPI_RESULT GetFailsafeAlive(bool&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFailsafeConfig(bool&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFifoLoad(int&) { return KVAPI_E_NOT_SUPPORTED; }
    // Not virtual: it refuses flags other than 0 and leaves the work to the virtual form above, so
    // an implementation overrides only that one.
    KVAPI_RESULT GetFifoLoad(int& bytes, int flags);
    virtual KVAPI_RESULT GetSpiClk(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetModel166Status(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetTsRateBps(int&) { return KVAPI_E_NOT_SUPPORTED; }
    // The default asks the integer form and gives its answer over 1, so it carries whole numbers
    // only; rate keeps its value on failure.
    virtual KVAPI_RESULT GetTsRateBps(KvFraction& rate);
    virtual KVAPI_RESULT SetFailsafeAlive() { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetFailsafeConfig(bool, int) { return KVAPI_E_NOT_SUPPORTED; }
    // Needs both GetFifoSizeTyp and SetFifoSize from the implementation. If the first fails, its
    // error is returned and no size is set.
    virtual KVAPI_RESULT SetFifoSizeTyp();
    virtual KVAPI_RESULT SetSpiClk(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetTsRateBps(int) { return KVAPI_E_NOT_SUPPORTED; }
    // The default rounds to a whole number before it calls the integer form, so a rate such as
    // 80000000/3 loses its fraction unless an implementation overrides this.
    virtual KVAPI_RESULT SetTsRateBps(const KvFraction& rate);
    // Waits until the FIFO has drained to its empty level, or until the port stops sending: an idle
    // or held output never drains.
    virtual KVAPI_RESULT WaitFifoEmpty();
    virtual KVAPI_RESULT Write(const void*, int) { return KVAPI_E_NOT_SUPPORTED; }
    // Flags other than 0 are refused before the buffer is passed on.
    KVAPI_RESULT Write(const void* buffer, int numBytes, int flags);
    virtual KVAPI_RESULT ClearFlags(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT ClearSfnErrors() { return KVAPI_E_NOT_SUPPORTED; }
    // WaitFifoEmpty reads this once as the load to wait for: with a level of 16 it returns at a
    // load of 16 or less. Where this is not overridden, the wait fails at once with
    // KVAPI_E_NOT_SUPPORTED.
    virtual KVAPI_RESULT GetFifoEmptyLevel(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetExtClkFreq(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFifoSize(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFifoSizeMax(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFifoSizeTyp(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetFlags(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetSfnMaxTimeDiff(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetSfnStatus(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetSfnTimeDiff(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    // WaitFifoEmpty asks this to learn whether the output still sends. Where it is not supported,
    // that wait ends only through the load or an error in reading it.
    virtual KVAPI_RESULT GetTxControl(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetTxMode(int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT LedControl(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT Reset(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetFifoSize(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetPhaseNoiseRate(const KvFraction&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetSfnControl(int) { return KVAPI_E_NOT_SUPPORTED; }
    // Neither SetSfnControl default calls the other, so each form has to be overridden on its own.
    virtual KVAPI_RESULT SetSfnControl(int, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetTsRateRatio(int, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetTxControl(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetTxMode(int, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetTxPolarity(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetIpPars(IpPars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetIpPars(const IpPars&) { return KVAPI_E_NOT_SUPPORTED; }
    // Modulator and phase-noise operations; only those implementations carry them.
    virtual KVAPI_RESULT GetAttributeForPars(int, const ModParSet&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetAttribute(int, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetModStatus(bool&, int&, int&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetModControl(int&, int&, int&, int&, void*&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetOutputLevel(int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetRfControl(double&, int&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModSampleOption(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetChannelModelling(bool, const ChannelModel&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetCustomRollOff(bool, const std::vector<CustomRollOffEntry>&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModParsTag(const char*) { return KVAPI_E_NOT_SUPPORTED; }
    // A file into which the modulator's sample path also writes the samples it makes.
    virtual KVAPI_RESULT SetModOutputFile(FILE*) { return KVAPI_E_NOT_SUPPORTED; }
    // The argument types alone pick the overload. A call through this base compiles for every
    // record listed below, and one the implementation does not override is refused at run time.
    virtual KVAPI_RESULT SetModControl(int, int, int, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const ModIsdbtPars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const ModIsdbs3Pars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const ModIsdbsPars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const ModIqPars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const KvDvbT2Pars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const ModType37Pars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const CidPars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const KvDvbC2Pars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModControl(const ModCmmbPars&) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetMultiModConfig(int, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetOutputLevel(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetModel166Control(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetRfControl(double) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetRfMode(int, int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetRfMode(int) { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetSnr(int, int) { return KVAPI_E_NOT_SUPPORTED; }

protected:
    // Off unless an implementation turns it on, as NonIpOutpChannel does in its constructor.
    bool m_AlignedXfers = false;

private:
    // Null until AttachToHal, and still null if the allocation failed there; Lock and Unlock test
    // for this. The mutex dies with the channel, so no thread may hold it or wait for it by then.
    std::unique_ptr<std::mutex> m_pOpLock;
};
