#pragma once
// The frame pipeline of an analyser instance, pointed at the instance's own parts: its parameter
// sets, slot pool, input contexts, pane groups, stop bytes, file reader, segmented ring and locks.

#include "engine/AnalyserPipeline.h"

class MxAvRecorderDemo;

// Makes the instance's pipeline on first use and (re)points it; Start calls it before any thread runs.
AnalyserPipeline& WireInstancePipeline(MxAvRecorderDemo& instance);
