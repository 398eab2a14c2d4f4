#pragma once
// The tests' and tools' handle on the simulated hardware of this process: which cards are installed,
// and each card's driver (its state, trace, fault switches). A program that links the simulated
// hardware gets the default setup, or the one KVAPI_SIM_CONFIG names, before main; tests start from
// a known state by installing the cards they need (or none) and removing them afterwards.

#include <memory>
#include <string>
#include <vector>

#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimKvaFixture.h"

class SimHardware {
public:
    // Replaces every installed card by these (card n gets index n); false when a name is taken.
    static bool Install(const std::vector<SimKvaFixture>& cards);
    static bool InstallDefault() { return Install({SimKvaDefaultFixture(0)}); }
    // Takes every card away as a removal would.
    static void RemoveAll();
    static size_t CardCount();
    // Null when there is no such card.
    static std::shared_ptr<SimKvaDriver> Card(int index);

    // Stepped time of a card (its fixture's m_SteppedClock, or SimKvaFrames::SetStepped): moves the
    // card clock by ticks, or to the n-th next frame boundary of a port, firing every event on the way.
    // False when there is no such card or its clock runs in real time.
    static bool Advance(int card, int64_t ticks);
    static bool AdvanceFrames(int card, int port, int n = 1);

    // What the program's start installs: the file KVAPI_SIM_CONFIG names, or the default card. A
    // configuration that cannot be read installs nothing and says why (stderr and the system log).
    static void InstallFromEnvironment();
};
