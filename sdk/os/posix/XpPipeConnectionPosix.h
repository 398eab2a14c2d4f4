#pragma once
// A pipe end on a Unix stream socket. Messages are framed in user space: a 4-byte little-endian
// length, then the bytes. The framing state survives partial reads, time-outs and cancels, so the
// end stays usable after either: bytes that arrived stay buffered for the next read, and a message
// whose sending was cut short is completed before the next one is sent.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "os/IXpPipeConnection.h"
#include "os/posix/XpPipeBasePosix.h"

class XpPipeConnectionPosix : public IXpPipeConnection, public XpPipeBasePosix {
public:
    XpPipeConnectionPosix() = default;
    ~XpPipeConnectionPosix() override;
    XpPipeConnectionPosix(const XpPipeConnectionPosix&) = delete;
    XpPipeConnectionPosix& operator=(const XpPipeConnectionPosix&) = delete;

    KVAPI_RESULT Init() override;
    KVAPI_RESULT Connect(const char* name) override;
    KVAPI_RESULT Drain() override;
    KVAPI_RESULT Write(const void* buffer, int size, uint32_t timeoutMs) override;
    KVAPI_RESULT Read(void* buffer, int size, uint32_t timeoutMs) override;
    KVAPI_RESULT Cancel() override;
    KVAPI_RESULT ResetCancel() override;
    void Close() override;
    bool Reserved(int, int) override { return true; }

    bool IsServerSide() const { return m_ServerSide; }

    // The server end on a stream socket that is already connected (one end of a socket pair, say); the
    // end owns the descriptor from here on. Null when out of memory: the descriptor is then closed.
    static XpPipeConnectionPosix* Adopt(int fd);

private:
    // The checks every Read and Write starts with, under the transfer lock.
    KVAPI_RESULT CheckTransfer(const void* buffer, int size) const;
    friend class XpPipeListenerPosix;
    // The server end of an accepted connection.
    explicit XpPipeConnectionPosix(int fd);

    enum class Io { Done, Timeout, Cancelled, Broken };

    size_t Buffered() const { return m_Rx.size() - m_RxPos; }
    void Consume(size_t n);
    // Takes the length of the next message from the buffer (which holds it).
    void TakeLength();
    // Receives what is there now, up to want bytes, into the buffer: Done when something came or
    // nothing is there yet (got tells which), Broken at the end of the stream or on failure.
    Io ReceiveNow(size_t want, size_t* got);
    // Waits within the deadline for the socket to show events (Done), or for a cancel.
    Io Await(short events, const Deadline& deadline);
    // Waits within the deadline until need bytes are buffered.
    Io Fill(size_t need, const Deadline& deadline);
    // Throws away the rest of the current message.
    Io SkipRest(const Deadline& deadline);
    bool Arrived();
    // Sends the bytes, waiting within the deadline; sent counts what went out.
    Io Send(const uint8_t* header, size_t headerSize, const uint8_t* bytes, size_t size, const Deadline& deadline,
            size_t* sent);
    void ResetStream();

    std::atomic<int> m_Fd{-1};
    std::atomic<int> m_CancelFd{-1};  // made by Init, kept until deletion
    std::atomic<bool> m_Cancelled{false};
    bool m_ServerSide = false;
    // One transfer at a time; Close waits for it to end after waking it.
    std::mutex m_TransferMutex;
    // Held briefly while the descriptor changes, so that Close never shuts down a reused number.
    std::mutex m_FdMutex;
    // Stream state, guarded by m_TransferMutex.
    std::vector<uint8_t> m_Rx;
    size_t m_RxPos = 0;
    bool m_InMessage = false;   // a length was read and m_MessageLeft bytes of its message are unread
    uint32_t m_MessageLeft = 0;
    bool m_SkipRest = false;    // Drain met the message half there: the rest goes too
    std::vector<uint8_t> m_TxPending;  // the unsent end of a message whose sending was cut short
};
