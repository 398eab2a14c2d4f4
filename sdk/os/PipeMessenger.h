#pragma once
// Whole messages over the client end of a service pipe: every payload goes out behind a length
// prefix, and a receive gives back exactly one prefixed payload. The local services at the other end
// expect this framing byte for byte:
//
//   short form  L (uint16 LE, 0..65534), then L bytes
//   long form   FF FF, two bytes (00 00 when sent, ignored when received), L (uint32 LE), then L bytes
//
// The services' clients derive from this class and build their requests and replies on top of it.
// One thread at a time sends and receives; Abort is the one call meant for another thread.

#include <cstdint>

#include <kvapi/KvapiResult.h>

#include "os/IXpEvent.h"  // XP_INFINITE

class IXpPipeConnection;

class PipeMessenger {
public:
    // The largest payload a receive takes. The largest replies (constellation points, statistics
    // lists) stay far below it; a peer that announces more gets no allocation at all.
    static constexpr uint32_t kMaxMessageLength = 64u * 1024 * 1024;
    // The payload follows its header at once; it gets this long, whatever the caller's time-out.
    static constexpr uint32_t kPayloadTimeoutMs = 500;
    // Lengths from here on take the long form.
    static constexpr uint32_t kLongFormEscape = 0xFFFF;

    PipeMessenger();
    virtual ~PipeMessenger();
    PipeMessenger(const PipeMessenger&) = delete;
    PipeMessenger& operator=(const PipeMessenger&) = delete;

    // Throws away what the pipe holds now, without waiting for more.
    virtual KVAPI_RESULT Flush();
    // Opens the client end of the pipe of that name (without the "\\.\pipe\" prefix).
    virtual bool Connect(const char* name);
    // Closes the pipe; a later Connect opens it again.
    virtual void Disconnect();
    // Readies the connection; needed before the first Connect, and again after an Abort.
    virtual bool Init();
    // One message: on success *buffer is a malloc'ed block of exactly *length bytes that the caller
    // frees with free (also for length 0). On failure *buffer is null and *length 0. The header is
    // awaited for timeoutMs (XP_INFINITE: no limit), the payload for kPayloadTimeoutMs.
    virtual bool ReceiveMessage(uint8_t** buffer, int32_t* length, uint32_t timeoutMs);
    // Ends a blocked transfer; every later one fails until Init. Any thread.
    virtual KVAPI_RESULT Abort();
    // One message of length bytes. A negative length, or no buffer for a positive one, is refused
    // before anything is written, so the peer's stream never loses step.
    virtual bool SendMessage(const void* buffer, int32_t length);

protected:
    // Takes over a connection made elsewhere (a stand-in in tests); null leaves the messenger unusable.
    explicit PipeMessenger(IXpPipeConnection* connection);

private:
    IXpPipeConnection* m_pConnection;
};
