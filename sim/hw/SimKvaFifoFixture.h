#pragma once
// What a FIFO port of a classic ASI/SDI card is: the SD signal at an input, the ASI status the port
// reports, the rate an output drains at in ratio mode, and the IO configuration it powers up with.

#include <array>
#include <cstdint>
#include <map>
#include <utility>

struct SimKvaFifoFixture {
    bool m_Enabled = false;
    // Input: the signal at the port by its line count: 625 or 525 for SD-SDI, 0 for none, and 1125
    // or 750 for an HD or 3G signal. The SD receiver sees the latter as a carrier it cannot lock to.
    int m_SignalLines = 625;
    // Input: an ASI status of the port (the card carries no transport stream): the packet-size code
    // reported in ASI mode, the words of the lock request, the TS rate, and receive status bits 15-17.
    bool m_HasAsiStatus = false;
    int m_AsiPacketCode = 0;
    std::array<int32_t, 2> m_LockWords{0, 0};
    int32_t m_TsRate = 0;
    int m_StatusBits = 0;
    // Output: the drain rate in bits per second while the rate generator's ratio is set.
    int64_t m_RatioBps = 10000000;
    // Group -> (value, sub-value) at power-up.
    std::map<int, std::pair<int, int>> m_IoConfig;
};
