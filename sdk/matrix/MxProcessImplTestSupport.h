#pragma once
// A card for the engine and facade tests: eight ports with MATRIX2, input, output and every video
// standard's capability, and helpers that build port lists on it.

#include <kvapi/KvMxData.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/KvMxRowConfig.h>

#include "matrix/MxPortList.h"
#include "matrix/MxPortTestSupport.h"

// Ports 1..8 with MATRIX2, INPUT, OUTPUT and the capability of every standard 48..87.
void MxMakeFullCard(MxTestDevice& card);

// A logical port of one physical port (1-based) of the device.
KvMxPort MxOnePort(MxTestDevice& device, int vidStd, int port, int offset = 0);

// An enabled row configuration.
KvMxRowConfig MxEnabledRow();

void MxNoCallback(KvMxData*, void*);
