// Fuzz target of the message receiver: the input is served as a sequence of pipe messages through
// a stand-in connection that keeps message boundaries as the platform's pipe ends do, and
// ReceiveMessage is called until everything is used up. Every message returned must hold exactly
// the announced length, no block may stay behind, and nothing above the limit is allocated.
//
// Input: pieces, each a control byte and its bytes. Control c < 0xF0 gives a piece of c bytes;
// c >= 0xF0 a piece of (c - 0xEF) * 256 bytes (zeros where the input runs out).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "os/IXpPipeConnection.h"
#include "os/PipeMessenger.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class ScriptedConnection : public IXpPipeConnection {
public:
    explicit ScriptedConnection(std::deque<std::vector<uint8_t>> pieces) : m_Pieces(std::move(pieces)) {}
    bool Done() const { return m_Pieces.empty(); }
    int LastRead() const { return m_LastRead; }

    KVAPI_RESULT Init() override { return KVAPI_OK; }
    KVAPI_RESULT Connect(const char*) override { return KVAPI_OK; }
    KVAPI_RESULT Drain() override
    {
        m_Pieces.clear();
        return KVAPI_OK;
    }
    KVAPI_RESULT Write(const void*, int, uint32_t) override { return KVAPI_OK; }
    // A read takes from the front message only: a shorter message ends the read short, a longer one
    // keeps its rest for the next read.
    KVAPI_RESULT Read(void* buffer, int size, uint32_t) override
    {
        Check(size > 0 && buffer != nullptr);
        if (m_Pieces.empty())
            return KVAPI_E_TIMEOUT;
        std::vector<uint8_t>& front = m_Pieces.front();
        const size_t n = std::min(front.size(), static_cast<size_t>(size));
        if (n > 0)
            std::memcpy(buffer, front.data(), n);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        const bool whole = n == static_cast<size_t>(size);
        if (front.empty() || !whole)
            m_Pieces.pop_front();
        m_LastRead = whole ? size : -1;
        return whole ? KVAPI_OK : KVAPI_E_COMMUNICATION;
    }
    KVAPI_RESULT Cancel() override { return KVAPI_OK; }
    KVAPI_RESULT ResetCancel() override { return KVAPI_OK; }
    void Close() override {}
    bool Reserved(int, int) override { return true; }

private:
    std::deque<std::vector<uint8_t>> m_Pieces;
    int m_LastRead = -1;
};

class TestMessenger : public PipeMessenger {
public:
    explicit TestMessenger(ScriptedConnection* c) : PipeMessenger(c) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::deque<std::vector<uint8_t>> pieces;
    for (size_t i = 0; i < size;) {
        const uint8_t c = data[i++];
        const size_t n = c < 0xF0 ? c : static_cast<size_t>(c - 0xEF) * 256;
        std::vector<uint8_t> piece(n, 0);
        const size_t have = std::min(n, size - i);
        if (have > 0)
            std::memcpy(piece.data(), data + i, have);
        i += have;
        pieces.push_back(std::move(piece));
    }
    auto* connection = new ScriptedConnection(std::move(pieces));
    TestMessenger messenger(connection);
    while (!connection->Done()) {
        uint8_t* buffer = nullptr;
        int32_t length = -1;
        if (messenger.ReceiveMessage(&buffer, &length, 5)) {
            Check(buffer != nullptr && length >= 0 && static_cast<uint32_t>(length) <= PipeMessenger::kMaxMessageLength);
            Check(length == 0 || connection->LastRead() == length);
            // Every announced byte is there to be read.
            unsigned sum = 0;
            for (int32_t k = 0; k < length; ++k)
                sum += buffer[k];
            (void)sum;
            std::free(buffer);
        } else {
            Check(buffer == nullptr && length == 0);
        }
    }
    return 0;
}
