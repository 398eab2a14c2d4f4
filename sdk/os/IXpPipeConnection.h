#pragma once
// One end of a local message pipe: the client end that connects to a service's pipe, or the server
// end that a listener hands out. Messages keep their boundaries: a read of fewer bytes than the
// waiting message delivers its first bytes and leaves the rest for the next read; a read of more
// bytes than the message holds delivers the message and answers KVAPI_E_COMMUNICATION.
// Names are given without prefix; the full name is "\\.\pipe\" followed by the name.
//
// One thread transfers on an end at a time; Cancel and Close may come from any thread.

#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

#include "os/IXpEvent.h"  // XP_INFINITE

// The prefix of every full pipe name.
inline constexpr char XP_PIPE_PREFIX[] = "\\\\.\\pipe\\";

class IXpPipeConnection : public IInterface {
public:
    // Readies the end for transfers (and clears a cancel): needed once before the first Read or
    // Write, before or after connecting. KVAPI_E_INTERNAL when its signal cannot be made.
    virtual KVAPI_RESULT Init() = 0;
    // Connects to a listener's pipe. KVAPI_E_IN_USE when connected, KVAPI_E_BUF_TOO_SMALL for a full
    // name of 260 characters or more, KVAPI_E_NOT_FOUND when no pipe of that name takes the
    // connection (it retries a busy pipe up to 10 times, waiting up to 1 s between tries).
    virtual KVAPI_RESULT Connect(const char* name) = 0;
    // Discards what has arrived so far, without waiting. KVAPI_E_NOT_INITIALIZED when closed.
    virtual KVAPI_RESULT Drain() = 0;
    // Sends one message of size bytes, waiting at most timeoutMs (XP_INFINITE: no limit) for room.
    virtual KVAPI_RESULT Write(const void* buffer, int size, uint32_t timeoutMs) = 0;
    // Reads size bytes of the next message (or of the rest of the message a previous read began).
    // With a limited time-out it first waits for anything to arrive: KVAPI_E_TIMEOUT when nothing
    // does, KVAPI_E_CANCELLED on Cancel. Then the read itself: KVAPI_E_TIMEOUT when the time runs
    // out, KVAPI_E_INTERNAL on Cancel, a broken connection or another failure,
    // KVAPI_E_COMMUNICATION for a message shorter than size. KVAPI_E_NOT_INITIALIZED when closed.
    virtual KVAPI_RESULT Read(void* buffer, int size, uint32_t timeoutMs) = 0;
    // Every later Read and Write answers KVAPI_E_CANCELLED until ResetCancel (or Init); a transfer
    // in progress ends. May be called from any thread.
    virtual KVAPI_RESULT Cancel() = 0;
    // KVAPI_E_NOT_INITIALIZED when closed.
    virtual KVAPI_RESULT ResetCancel() = 0;
    // Disconnects and closes the end; it may connect again.
    virtual void Close() = 0;
    // No effect; true.
    virtual bool Reserved(int, int) = 0;
};
