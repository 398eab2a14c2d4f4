#pragma once
// Assembles compressed SD-SDI frames out of a receive FIFO's word stream. Every frame of the stream
// starts with `ts` time-stamp words followed by a marker word (low 18 bits all ones); a frame ends
// where the next frame's time stamps begin. What follows a frame's end in one read is kept in a carry
// buffer for the next frame. The stream is outside input: every search stays inside the data read
// and the carry, and every copy is checked against the caller's capacity.

#include <cstdint>
#include <memory>

#include <kvapi/KvapiResult.h>

class SdiFrameAssembler {
public:
    // The largest read of one step, in words; the carry holds one such read and a frame's stamps.
    static constexpr int kChunkWords = 675000;
    static constexpr int kCarryWords = kChunkWords + 2;

    static bool IsMarker(uint32_t word) { return (word & 0x3FFFF) == 0x3FFFF; }

    // Allocates the carry (KVAPI_E_OUT_OF_MEM when that fails) or frees it.
    KVAPI_RESULT Enable(bool on);
    bool Enabled() const { return m_pCarry != nullptr; }
    // A FIFO reset: the carry and the words a running read holds came before it.
    void ClearCarry()
    {
        m_CarryWords = 0;
        ++m_Epoch;
    }
    int CarryWords() const { return m_CarryWords; }

    // Looks in [begin, end) for a frame: without haveStart a start (a marker at least ts words into
    // the data, the frame beginning ts words before it) and then an end; with haveStart the frame
    // begins at `begin` and only its end is searched (from searchFrom). start / end are -1 when not
    // found; end is the index of the next frame's marker.
    static void FindFrame(const uint32_t* data, int begin, int end, int searchFrom, bool haveStart, int ts,
                          int& frameStart, int& frameEnd);

    // From the carry, before any read. count: the buffer's capacity in words in, words handed back out.
    KVAPI_RESULT Start(uint32_t* buffer, int& count, bool& complete, int ts);
    // After a read: buffer holds count words, of which those from position on are new. When the FIFO
    // was reset or the mode set since Start, the words before position are dropped. Without a
    // frame start the last ts words stay at the head (count = ts): they may be the stamps of a marker
    // the next read brings.
    KVAPI_RESULT Check(uint32_t* buffer, int position, int& count, bool& complete, int ts);
    // A read that gives up before its frame is whole (a timeout) has taken the frame's first words
    // out of the FIFO; they go back to the carry, so that the next read finishes that frame instead
    // of losing it. buffer holds count words as Start or Check left them; words from before a reset
    // since then are dropped.
    void Keep(const uint32_t* buffer, int count);

private:
    std::unique_ptr<uint32_t[]> m_pCarry;
    int m_CarryWords = 0;
    int m_PendingWords = 0; // words at the buffer's head that hold no frame start yet
    // Counts resets and mode changes; a read that began in an older one holds stale words. A read
    // waits with the channel unlocked, so a FIFO clear or a new mode can come in the middle of it.
    unsigned m_Epoch = 0;
    unsigned m_ReadEpoch = 0;
};
