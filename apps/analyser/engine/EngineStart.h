#pragma once
// Start-up and shut-down of the engine process.

#include <functional>

#include <memory>
#include <vector>

#include "engine/EngineExchange.h"

class MxAvRecorderDemo;

// Initialises SDL and makes the main window ("SDI Analyser", 1,280 x 720) and its renderer; under a
// host the window is borderless and reparented into it. Without SDL the engine runs on windowless.
void InitSdlWindow(MxAvRecorderDemo& instance);

struct EngineOptions
{
    EngineExchange exchange;
    // Answers the number of capture devices of the inventory.
    std::function<int()> device_source;
};

// Steps 9-12 of the start: the shared locks, then six further instances sharing the first one's
// inventory, device-list fields, window, sets and locks; each one's m_Instances points at itself.
void MakeFurtherInstances(MxAvRecorderDemo& first, std::vector<std::unique_ptr<MxAvRecorderDemo>>& further);
// Shut-down: the running further instances, then the first; then the shared locks.
void StopInstances(MxAvRecorderDemo& first, std::vector<std::unique_ptr<MxAvRecorderDemo>>& further);

// The whole engine: start-up, the event loop and shut-down. Answers the process's exit code.
int RunEngine(const EngineOptions& options);
