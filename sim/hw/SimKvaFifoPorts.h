#pragma once
// The receive and transmit FIFOs of a classic ASI/SDI card's ports (ports whose fixture enables a
// FIFO), driven by the card clock.
//
// Receive: while receive is on (RX 4 bit 5), the port's IO standard is SDI and the SD signal has the
// configured line count, each frame goes into the FIFO in the receive mode's form (stamp words, then
// the frame in the SD-SDI converter's layout: 8-bit, 10-bit packed, or compressed full or active),
// its bytes spread evenly over the frame period. Capture begins at the next frame start after receive
// is switched on or the FIFO is reset. What does not fit is dropped and raises the overflow flag.
//
// Transmit: a direct write appends to the FIFO (waiting for room while the port sends); the FIFO
// drains while the transmit control is "send", at the rate TX 12 encodes for the mode's packet length
// (270 Mbit/s in SDI mode, the fixture's rate in ratio mode), into a log of what went out.
//
// The card acts on register changes at its refreshes (every request, every ticker pass, each step of
// a stepped clock) and takes a change seen at a refresh to have happened at the refresh before it.

#include <condition_variable>
#include <cstdint>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SimKvaCard;
class PatternSource;

// A run of bytes that left a transmit FIFO, with the card times of its first and last byte.
struct SimKvaTxChunk {
    int64_t m_Start = 0;
    int64_t m_End = 0;
    std::vector<uint8_t> m_Bytes;
};

inline constexpr size_t kSimKvaFifoBytes = 16u << 20;
inline constexpr int64_t kSimKvaSdiTxBps = 270000000;

class SimKvaFifoPorts {
public:
    explicit SimKvaFifoPorts(SimKvaCard& card);
    ~SimKvaFifoPorts();
    SimKvaFifoPorts(const SimKvaFifoPorts&) = delete;
    SimKvaFifoPorts& operator=(const SimKvaFifoPorts&) = delete;

    bool IsFifoPort(int port) const;
    // Brings every FIFO up to card time `now` and refreshes its registers.
    void Run(int64_t now);

    // Function 3110: moves min(room, load) bytes into out.
    uint32_t Read(int port, uint8_t* out, size_t room, size_t& moved);
    // Function 3111: appends the bytes; while the port sends, waits for room until cancelled() says so.
    uint32_t Write(int port, const uint8_t* data, size_t size, const std::function<bool()>& cancelled,
                   size_t& moved);
    // Ends the waits of writes so that they look at their cancel.
    void Wake();

    // The genlock record of a port (port command sub-commands 4 and 5): six words; by default mode 0
    // with every genlocked output of the card following the port.
    void GenlockConfig(int port, int32_t (&words)[6]) const;
    void SetGenlockConfig(int port, const int32_t (&words)[6]);

    // For tests: the signal at an input by its line count (625 or 525 SD, 0 none, 1125 or 750 an HD or
    // 3G signal), the transmit log, frames written.
    void SetSignal(int port, int lines);
    std::vector<SimKvaTxChunk> TxLog(int port) const;
    std::vector<uint8_t> TxBytes(int port) const;
    int64_t FramesWritten(int port) const;
    // The frame the card would write for frame index n of a signal in a receive mode (RX 4 bits as the
    // HAL sets them), without stamp words.
    static std::vector<uint8_t> CardFrame(int lines, uint32_t rxControl, int64_t n);
    static int64_t PeriodTicks(int lines) { return lines == 525 ? 1801800 : 2160000; }
    // How many whole frames of a signal in a receive mode the FIFO holds, uncompressed.
    static int64_t FifoDepthFrames(int lines, uint32_t rxControl);

private:
    struct Rx;
    struct Tx;
    void RunRx(int port, Rx& rx, int64_t from, int64_t now);
    void RunTx(int port, Tx& tx, int64_t from, int64_t now);
    void Push(int port, Rx& rx, const uint8_t* data, size_t size);

    SimKvaCard& m_Card;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Room;
    std::vector<std::unique_ptr<Rx>> m_Rx;  // per port; null where the port has no receive FIFO
    std::vector<std::unique_ptr<Tx>> m_Tx;
    int64_t m_LastRun = -1;
    std::vector<std::array<int32_t, 6>> m_Genlock;
};
