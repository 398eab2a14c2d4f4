#pragma once
// The tests' own model of the card's frames and transfers, written apart from the card's packer: the
// words a transfer should carry, packed bit by bit, and the line CRC computed one bit at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "TestScale.h"
#include "device/FrameBufDmaPars.h"
#include "device/KvaHal.h"
#include "drivers/kva/SimKvaDriver.h"

struct TestRegion {
    int m_Kind = 2;         // 1 HANC part, 2 active part, 7 whole lines
    int m_FirstLine = 1;
    int m_Lines = 0;        // source lines
    int m_Bits = 10;        // 8, 10, 16
    bool m_MsbFirst = false;
    bool m_Luma = false;
    bool m_YcOrder = false;
    int m_Scale = 1;        // 1, 2, 4
    bool m_TimingRefs = false;
    int m_Stride = -1;
};

// The lines' words as the test reads the rules: one vector per transferred line.
std::vector<std::vector<uint16_t>> TestRegionWords(const KvVidStdInfo& info, const uint16_t* frame,
                                                   const TestRegion& region);
// Packs them bit by bit.
std::vector<uint8_t> TestPack(const std::vector<std::vector<uint16_t>>& lines, const TestRegion& region);
// Unpacks 10-bit least-significant-first data into words.
std::vector<uint16_t> TestUnpack10(const uint8_t* data, size_t words);
// Reads transferred data back into one vector of words per line by the region's layout (8-bit
// values come back shifted left by 2); the data must hold the whole transfer.
std::vector<std::vector<uint16_t>> TestUnpack(const uint8_t* data, const std::vector<std::vector<uint16_t>>& shape,
                                              const TestRegion& region);
// True when data holds exactly what the region of the frame should carry: the words, and zeros in
// every bit a line's stride or the last byte leaves over.
bool TestTransferMatches(const KvVidStdInfo& info, const uint16_t* frame, const TestRegion& region,
                         const uint8_t* data, size_t size);

// The generator's frame n with the card's burn-in, made apart from the card.
std::vector<uint16_t> TestGeneratedFrame(int vidStd, int64_t n);

// The HD line CRC of one stream, one bit at a time (x^18 + x^5 + x^4 + 1, least significant bit first).
uint32_t TestLineCrc(const uint16_t* words, size_t count, int stream);

// The HAL's transfer record of a region.
FrameBufDmaPars TestPars(int64_t frame, const TestRegion& region);

// A card of the default setup with a stepped clock, installed as card 0.
std::shared_ptr<SimKvaDriver> TestInstallSteppedCard(int64_t clockStart = 1000000);

// Memory the HAL accepts for a transfer: 32-byte aligned, with a guard area after it.
class TestMemory {
public:
    explicit TestMemory(size_t size);
    uint8_t* Data() { return m_Bytes.data() + m_At; }
    // The guard after the aligned size is untouched.
    bool GuardIntact() const;

private:
    std::vector<uint8_t> m_Bytes;
    size_t m_At = 0, m_Size = 0;
};

// A stepped default card with a HAL on the card and one on port 1.
class KvaFrameCardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    class SimKvaFrames& Frames();

    std::shared_ptr<SimKvaDriver> m_Card;
    KvaHal m_CardHal, m_Port;
};
