#pragma once
// What a HAL asks of its client of the local demodulation service. The demodulation layer provides the
// real client and installs its factory at start-up; until then every HAL gets a client that answers
// KVAPI_E_NOT_SUPPORTED to everything. Each operation is one service command; the client serialises
// its own requests.

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "device/HalRecords.h"

class IDemodSvcClient : public IInterface {
public:
    // Session for (serial, 0-based port, type number).
    virtual KVAPI_RESULT OpenSession(int64_t serial, int port, int typeNumber) = 0;
    // Command 0: the service's four version numbers.
    virtual KVAPI_RESULT GetServiceVersion(int& major, int& minor, int& third, int& fourth) = 0;
    // No exchange: KVAPI_OK from version 3.2 on, else KVAPI_E_SERVICE_INCOMP.
    virtual KVAPI_RESULT CheckServiceVersion(int major, int minor, int third, int fourth) = 0;
    virtual KVAPI_RESULT BlindScan(KvBlindScanCallback callback, void* user, const KvDemodPars& pars,
                                   int64_t stepHz, int64_t startHz, int64_t endHz) = 0;
    virtual KVAPI_RESULT CancelBlindScan() = 0;
    virtual KVAPI_RESULT GetConstellationPoints(int count, KvConstPoint* points, int streamId) = 0;
    virtual KVAPI_RESULT GetDemodControl(KvDemodPars* pars) = 0;
    virtual KVAPI_RESULT GetDemodControl(int& modType, int& x0, int& x1, int& x2) = 0;
    virtual KVAPI_RESULT SetDemodControl(const KvDemodPars& pars) = 0;
    virtual KVAPI_RESULT SetDemodControl(int modType, int x0, int x1, int x2) = 0;
    virtual KVAPI_RESULT RegisterEventSink(IDemodEventSink* sink, int64_t mask) = 0;
    virtual KVAPI_RESULT SetEqualiser(int setting) = 0;
    virtual KVAPI_RESULT GetStatistics(int count, KvStatistic* statistics) = 0;
    virtual KVAPI_RESULT GetSupportedStatistics(int& count, KvStatistic*& statistics) = 0;
    virtual KVAPI_RESULT LnbSendBurst(int burst) = 0;
    virtual KVAPI_RESULT LnbSendDiseqcMsg(const uint8_t* message, int length, uint8_t* reply, int& replyLength) = 0;
    virtual KVAPI_RESULT LnbEnable(bool enable) = 0;
    virtual KVAPI_RESULT LnbEnableTone(bool enable) = 0;
    virtual KVAPI_RESULT LnbSetVoltage(int voltage) = 0;
    virtual KVAPI_RESULT SetEnable(bool enable) = 0;
    virtual KVAPI_RESULT GetStreamSelDvbT2(DvbT2Sel& selection) = 0;
    virtual KVAPI_RESULT GetStreamSelDvbC2(DvbC2Sel& selection) = 0;
    virtual KVAPI_RESULT SetStreamSelDvbT2(const DvbT2Sel& selection) = 0;
    virtual KVAPI_RESULT SetStreamSelDvbC2(const DvbC2Sel& selection) = 0;
    virtual KVAPI_RESULT SpectrumScan(KvSpectrumScanCallback callback, void* user, int scanType, int64_t stepHz,
                                      int64_t startHz, int64_t endHz) = 0;
    virtual KVAPI_RESULT CancelSpectrumScan() = 0;
    virtual KVAPI_RESULT Tune(int64_t frequencyHz, const KvDemodPars& pars) = 0;
    virtual KVAPI_RESULT Tune(int64_t frequencyHz, int modType, int x0, int x1, int x2) = 0;
    virtual KVAPI_RESULT GetTunerFrequency(int64_t& frequencyHz, int tunerId) = 0;
    virtual KVAPI_RESULT SetTunerFrequency(int64_t frequencyHz, int tunerId) = 0;
    virtual KVAPI_RESULT SetRxSwitch(int value) = 0;
    virtual KVAPI_RESULT GetIqSettings(DemodIqSettings& settings) = 0;
    virtual KVAPI_RESULT SetIqSettings(DemodIqSettings& settings) = 0;
    virtual KVAPI_RESULT SetRxOption(int value) = 0;
    virtual KVAPI_RESULT SetErrorStatMode(int a, int b) = 0;
};

// Makes a new, not yet connected client; the caller owns it. Null when memory is exhausted.
using DemodSvcClientFactory = IDemodSvcClient* (*)();

// Installs the factory that every HAL made afterwards uses; null restores the default. Safe from any
// thread; HALs made earlier keep their client.
void SetDemodSvcClientFactory(DemodSvcClientFactory factory);

// A client from the installed factory (the default: one that supports nothing).
IDemodSvcClient* CreateDemodSvcClient();
