#pragma once
// The application's handle on Matrix frame processing. Attach rows 0..15 to input or output port
// lists (the first attach chooses the engine for the kind of device), configure each row, register
// frame callbacks, optionally set the end-to-end delay, then Start; the callbacks then receive one
// frame per row each frame period until Stop. Every call is serialised by the object's own lock; the
// callbacks run on the engine's threads and must not call back into the object.

#include "KvMxData.h"
#include "KvapiResult.h"

class IMxProcess;
class IXpCritSec;
class KvMxPort;
class KvMxRowConfig;

class KvMxProcess
{
public:
    KvMxProcess();
    // Stops a started engine and deletes it.
    ~KvMxProcess();
    KvMxProcess(const KvMxProcess&) = delete;
    KvMxProcess& operator=(const KvMxProcess&) = delete;

    KVAPI_RESULT AddFrameCallback(KvMxFrameCallback callback, void* context);
    KVAPI_RESULT AttachRowToInput(int row, const KvMxPort& ports);
    // extraDelay: 0..10 frames.
    KVAPI_RESULT AttachRowToOutput(int row, const KvMxPort& ports, int extraDelay);
    KVAPI_RESULT SetRowConfig(int row, const KvMxRowConfig& config);
    KVAPI_RESULT GetDefaultEndToEndDelay(int& delay, double& numPhases);
    // At least 2 frames.
    KVAPI_RESULT SetEndToEndDelay(int delay);
    KVAPI_RESULT Start();
    KVAPI_RESULT Stop();
    // Back to the state of a new object: the next attach chooses the engine afresh.
    KVAPI_RESULT Reset();
    // The engine's stage timings, written to standard output.
    KVAPI_RESULT PrintProfilingInfo();

    // The engine, for the SDK's own layers; null until the first attach.
    IMxProcess* GetEngine() const { return m_pEngine; }

private:
    KVAPI_RESULT CheckPortsForEngine(const KvMxPort& ports);
    bool IsStarted() const;
    // KVAPI_E_NOT_ATTACHED without an engine, KVAPI_E_STARTED while it runs.
    KVAPI_RESULT CheckConfigurable() const;

    IMxProcess* m_pEngine = nullptr;
    IXpCritSec* m_pLock = nullptr;
    int m_EngineKind = -1;
};
