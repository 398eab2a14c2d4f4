#pragma once
// The engine behind the public Matrix process. The facade serialises every call under its own lock,
// answers for a missing engine and refuses configuration while the engine is started, and forwards
// the rest here; an engine takes no lock of its own in these operations.

#include <atomic>

#include <kvapi/KvMxData.h>
#include <kvapi/KvapiResult.h>

#include "matrix/MxThread2.h"

class KvMxPort;
class KvMxRowConfig;

class IMxProcess
{
public:
    IMxProcess() = default;
    IMxProcess(const IMxProcess&) = delete;
    IMxProcess& operator=(const IMxProcess&) = delete;

    virtual KVAPI_RESULT AddFrameCallback(KvMxFrameCallback callback, void* context) = 0;
    virtual KVAPI_RESULT Reset() = 0;
    virtual KVAPI_RESULT AttachRowToInput(int row, const KvMxPort& ports) = 0;
    virtual KVAPI_RESULT AttachRowToOutput(int row, const KvMxPort& ports, int delay) = 0;
    virtual bool IsStarted() const { return m_Started.load(); }
    // Two operations without a defined meaning; kept so the order of the interface stays as it is.
    virtual KVAPI_RESULT Reserved5() { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT Reserved6() { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT SetNumPhases(int numPhases) = 0;
    virtual KVAPI_RESULT SetRowConfig(int row, const KvMxRowConfig& config) = 0;
    virtual KVAPI_RESULT SetRowVidStd(int row, int vidStd) = 0;
    virtual KVAPI_RESULT Reserved10() { return KVAPI_E_NOT_SUPPORTED; }
    virtual KVAPI_RESULT GetMinEndToEndDelay(int& delay, double& numPhases) = 0;
    // The minimum plus one frame; the same for every engine.
    virtual KVAPI_RESULT GetDefaultEndToEndDelay(int& delay, double& numPhases)
    {
        const KVAPI_RESULT r = GetMinEndToEndDelay(delay, numPhases);
        if (KvapiSucceeded(r))
            ++delay;
        return r;
    }
    virtual KVAPI_RESULT SetEndToEndDelay(int delay) = 0;
    virtual KVAPI_RESULT Start() = 0;
    virtual KVAPI_RESULT Stop() = 0;
    virtual KVAPI_RESULT SetThreadConfig(const MxThreadConfigs& config) = 0;
    virtual KVAPI_RESULT PrintProfilingInfo() = 0;
    virtual ~IMxProcess() = default;

    // Set by Start, cleared by Stop; the facade reads it to refuse configuration while running.
    std::atomic<bool> m_Started{false};
};
