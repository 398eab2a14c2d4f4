#pragma once
// Where the Matrix engines make themselves known to the public Matrix process: one maker per kind of
// engine. The process start-up registers the engines that exist; the facade makes sure it has.

class IMxProcess;

enum class MxEngineKind : int
{
    FrameMemory = 0, // cards whose frames pass through on-board frame memory
    Memoryless = 1,  // block-based hardware without frame memory
};
inline constexpr int kNumMxEngineKinds = 2;

// A new engine, or null when memory runs out.
using MxEngineMaker = IMxProcess* (*)();

// Registers (or, with null, removes) the maker of a kind. Safe from any thread.
void RegisterMxEngineMaker(MxEngineKind kind, MxEngineMaker maker);
MxEngineMaker GetMxEngineMaker(MxEngineKind kind);

// Registers the engines of this SDK for the kinds that have no maker yet; runs once per process.
void MxRegisterEngines();
