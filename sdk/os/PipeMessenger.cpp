/*
 * Frames messages on a pipe connection that the messenger owns and deletes. Sending writes a
 * header with the length and then the payload; receiving reads the header, checks the length,
 * allocates a block and fills it. The remaining methods pass their call on to the connection, and
 * without one they report failure or do nothing.
 */
#include "os/PipeMessenger.h"

#include <cstdlib>

#include "os/Xp.h"

namespace {

// The long header is read in two parts: the 2 bytes both forms share, then the 6 that follow the
// escape.
constexpr int kShortHeaderSize = 2;
constexpr int kLongHeaderRest = 6;
constexpr int kLongHeaderSize = kShortHeaderSize + kLongHeaderRest;

}  // namespace

PipeMessenger::PipeMessenger() : m_pConnection(GetXp()->CreatePipeConnection()) {}

PipeMessenger::PipeMessenger(IXpPipeConnection* connection) : m_pConnection(connection) {}

PipeMessenger::~PipeMessenger()
{
    delete m_pConnection;
}

KVAPI_RESULT PipeMessenger::Flush()
{
    return m_pConnection != nullptr ? m_pConnection->Drain() : KVAPI_E_NOT_INITIALIZED;
}

bool PipeMessenger::Connect(const char* name)
{
    return m_pConnection != nullptr && m_pConnection->Connect(name) == KVAPI_OK;
}

void PipeMessenger::Disconnect()
{
    if (m_pConnection != nullptr)
        m_pConnection->Close();
}

bool PipeMessenger::Init()
{
    return m_pConnection != nullptr && m_pConnection->Init() == KVAPI_OK;
}

KVAPI_RESULT PipeMessenger::Abort()
{
    return m_pConnection != nullptr ? m_pConnection->Cancel() : KVAPI_E_NOT_INITIALIZED;
}

bool PipeMessenger::SendMessage(const void* buffer, int32_t length)
{
    if (m_pConnection == nullptr || length < 0 || (length > 0 && buffer == nullptr))
        return false;
    const uint32_t n = static_cast<uint32_t>(length);
    uint8_t header[kLongHeaderSize];
    int headerSize;
    // Low byte first: 0x1234 goes out as 34 12. 65534 is the last short length (FE FF), since FF
    // FF announces the long form.
    if (n < kLongFormEscape) {
        header[0] = static_cast<uint8_t>(n);
        header[1] = static_cast<uint8_t>(n >> 8);
        headerSize = kShortHeaderSize;
    } else {
        header[0] = 0xFF;
        header[1] = 0xFF;
        header[2] = 0;
        header[3] = 0;
        for (int i = 0; i < 4; ++i)
            header[4 + i] = static_cast<uint8_t>(n >> (8 * i));
        headerSize = kLongHeaderSize;
    }
    if (m_pConnection->Write(header, headerSize, XP_INFINITE) != KVAPI_OK)
        return false;
    // An empty payload is not written: an empty message would stay in the peer's stream.
    return length == 0 || m_pConnection->Write(buffer, length, kPayloadTimeoutMs) == KVAPI_OK;
}

bool PipeMessenger::ReceiveMessage(uint8_t** buffer, int32_t* length, uint32_t timeoutMs)
{
    if (buffer == nullptr || length == nullptr)
        return false;
    *buffer = nullptr;
    *length = 0;
    if (m_pConnection == nullptr)
        return false;
    uint8_t header[kLongHeaderSize];
    // Two bytes first, because the form is not known yet: asking for 8 would run into the payload
    // of a short message.
    if (m_pConnection->Read(header, kShortHeaderSize, timeoutMs) != KVAPI_OK)
        return false;
    uint32_t n = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8;
    if (n == kLongFormEscape) {
        if (m_pConnection->Read(header + kShortHeaderSize, kLongHeaderRest, timeoutMs) != KVAPI_OK)
            return false;
        // Widened before shifting, since a byte of 0x80 or more shifted by 24 does not fit a
        // signed int.
        n = static_cast<uint32_t>(header[4]) | static_cast<uint32_t>(header[5]) << 8 |
            static_cast<uint32_t>(header[6]) << 16 | static_cast<uint32_t>(header[7]) << 24;
    }
    // A length past the limit is refused unread, as one that cannot be allocated.
    if (n > kMaxMessageLength)
        return false;
    // One byte at least, so that an empty message still gives the caller a block to free.
    auto* block = static_cast<uint8_t*>(std::malloc(n > 0 ? n : 1));
    if (block == nullptr)
        return false;
    // Nothing follows a zero length: a read here would take the next message's header.
    if (n > 0 && m_pConnection->Read(block, static_cast<int>(n), kPayloadTimeoutMs) != KVAPI_OK) {
        // The block is not yet in *buffer, which is still null, so it must be freed here or it
        // would leak.
        std::free(block);
        return false;
    }
    *buffer = block;
    *length = static_cast<int32_t>(n);
    return true;
}
