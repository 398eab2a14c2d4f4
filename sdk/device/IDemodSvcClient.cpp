/*
 * Holds a single factory pointer and makes demodulation service clients through it.
 * SetDemodSvcClientFactory replaces the pointer, and CreateDemodSvcClient reads it afresh on each
 * call, so a change affects later creations and not clients that already exist. While the pointer
 * is null, creation falls back to a stateless stub, so callers get an object to call and an error
 * code from it instead of having to handle a missing service separately.
 */
#include "device/IDemodSvcClient.h"

#include <atomic>
#include <new>

namespace {

// Stands in until the demodulation layer installs the service client: no service, no demodulator.
class DemodSvcClientNone final : public IDemodSvcClient {
public:
    KVAPI_RESULT OpenSession(int64_t, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    // The reference outputs are not written, so the caller's variables keep their old values; test
    // the result before using them.
    KVAPI_RESULT GetServiceVersion(int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT CheckServiceVersion(int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT BlindScan(KvBlindScanCallback, void*, const KvDemodPars&, int64_t, int64_t, int64_t) override
    {
        // The callback is never invoked, so a caller must take this result as the end of the scan
        // and not wait for a report.
        return KVAPI_E_NOT_SUPPORTED;
    }
    KVAPI_RESULT CancelBlindScan() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetConstellationPoints(int, KvConstPoint*, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDemodControl(KvDemodPars*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetDemodControl(int&, int&, int&, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetDemodControl(const KvDemodPars&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetDemodControl(int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    // The sink is not stored, so no event reaches it through this client.
    KVAPI_RESULT RegisterEventSink(IDemodEventSink*, int64_t) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetEqualiser(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetStatistics(int, KvStatistic*) override { return KVAPI_E_NOT_SUPPORTED; }
    // Allocates no list and leaves the pointer as it was, so there is nothing to free after this
    // failure.
    KVAPI_RESULT GetSupportedStatistics(int&, KvStatistic*&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT LnbSendBurst(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT LnbSendDiseqcMsg(const uint8_t*, int, uint8_t*, int&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT LnbEnable(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT LnbEnableTone(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT LnbSetVoltage(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetEnable(bool) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetStreamSelDvbT2(DvbT2Sel&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetStreamSelDvbC2(DvbC2Sel&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetStreamSelDvbT2(const DvbT2Sel&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetStreamSelDvbC2(const DvbC2Sel&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SpectrumScan(KvSpectrumScanCallback, void*, int, int64_t, int64_t, int64_t) override
    {
        return KVAPI_E_NOT_SUPPORTED;
    }
    KVAPI_RESULT CancelSpectrumScan() override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Tune(int64_t, const KvDemodPars&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Tune(int64_t, int, int, int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetTunerFrequency(int64_t&, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetTunerFrequency(int64_t, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxSwitch(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT GetIqSettings(DemodIqSettings&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetIqSettings(DemodIqSettings&) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetRxOption(int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT SetErrorStatMode(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
};

IDemodSvcClient* CreateDemodSvcClientNone()
{
    // The nothrow form turns exhausted memory into a null return, which the factory contract
    // promises, instead of an exception.
    return new (std::nothrow) DemodSvcClientNone();
}

// Constant-initialised, so a factory installed during another file's static initialisation is not
// overwritten later.
std::atomic<DemodSvcClientFactory> g_Factory{nullptr};

} // namespace

void SetDemodSvcClientFactory(DemodSvcClientFactory factory)
{
    // Release pairs with the acquire load in CreateDemodSvcClient: what the installing thread
    // wrote before this store is visible to a thread that reads the new pointer.
    g_Factory.store(factory, std::memory_order_release);
}

IDemodSvcClient* CreateDemodSvcClient()
{
    // Loaded once into a local so that the null test and the call use the same pointer, even if
    // another thread resets the factory to null in between.
    const DemodSvcClientFactory factory = g_Factory.load(std::memory_order_acquire);
    return factory != nullptr ? factory() : CreateDemodSvcClientNone();
}
