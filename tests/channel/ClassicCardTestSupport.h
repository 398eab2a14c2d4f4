#pragma once
// The classic ASI/SDI card installed for a test, a device facade on it, and channel time that runs on
// the card's clock: a channel's sleep steps the card by as much, so FIFOs fill as the wait goes on.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <kvapi/KvDevice.h>

#include "TestScale.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimKvaFifoPorts.h"

class ClassicCardTest : public ::testing::Test {
protected:
    // stepped: the card's clock moves only when a channel sleeps or the test steps it.
    explicit ClassicCardTest(bool stepped = true) : m_Stepped(stepped) {}
    void SetUp() override;
    // A test's changes to the card before it is installed.
    virtual void Customise(SimKvaFixture&) {}
    void TearDown() override;

    SimKvaCard& Card() { return m_Card->Card(); }
    SimKvaFifoPorts& Fifos() { return *m_Card->Card().Fifos(); }
    int64_t Now();
    void StepMs(int ms);
    // Requests of a function since the trace was last cleared.
    int CountRequests(int function);
    // The card's register of a port's RX or TX block (port 1-based).
    uint32_t RxReg(int port, int offset);
    uint32_t TxReg(int port, int offset);

    const bool m_Stepped;
    std::shared_ptr<SimKvaDriver> m_Card;
    KvDevice m_Device;
};

// Frames a capture test reads per mode: the card generates, packs and often compresses every SD frame,
// which the sanitizers slow some twentyfold. Under a sanitizer four: each still checked whole
// against the card's frame, and three steps from one to the next that show none lost or repeated.
inline constexpr int kCaptureFrames = TestScaled(100, 4);

// A 4-byte aligned buffer of bytes.
struct WordBuffer {
    explicit WordBuffer(size_t bytes) : m_Words((bytes + 3) / 4) {}
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(m_Words.data()); }
    std::vector<uint32_t> m_Words;
};
