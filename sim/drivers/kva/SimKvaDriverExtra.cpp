/*
 * Answers requests that arrive as raw bytes, reading 32-bit words at fixed offsets and replying in
 * the same form. SimKvaAnswerExtra picks the handler by function number; its return value says
 * whether the request was taken here, and the result of a taken one travels in status. Data come
 * from the card's fixture, while flags, failsafe, clock and mode settings live in its port state.
 * Replies go through Reply::Need, which must succeed before a byte is written.
 */
#include "drivers/kva/SimKvaDriverExtra.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <kvapi/KvCaps.h>

#include "hw/SimHardware.h"
#include "hw/SimKvaCard.h"

namespace {

constexpr int kFnTxPort = 3116;
constexpr int kFnRxPort = 3117;
constexpr int kFnDriverMode = 3129;
constexpr int kFnGenlockState = 3131;
constexpr int kFnClockControl = 3138;
constexpr int kFnPropValue = 3146;
constexpr int kFnTable = 3148;
// Input requests see bits 1 to 3, output requests also bit 5. The masks limit both what is
// reported and what a clear may touch.
constexpr int32_t kRxFlagMask = 0xE;
constexpr int32_t kTxFlagMask = 0x2E;

// Copies instead of casting, because a request buffer promises no alignment. The caller has to
// check that four bytes are there.
int32_t Word(const uint8_t* p)
{
    int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void PutWord(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// The output of one request. m_Reply refers to the caller's own length, so a successful Need
// reports the reply size at once.
struct Reply {
    uint8_t* m_Out;
    size_t m_Room;
    size_t& m_Reply;
    bool Need(size_t n)
    {
        // With too little room neither the buffer nor the reply length changes.
        if (m_Room < n)
            return false;
        // The table builders rely on this: they never write the second and fourth word of a row,
        // nor the second header word.
        std::memset(m_Out, 0, n);
        m_Reply = n;
        return true;
    }
};

// The driver of another function of the same card, or null; holding it keeps its card alive.
std::shared_ptr<SimKvaDriver> Function(const SimKvaCard& card, int function)
{
    // Id 0 matches nothing; otherwise all cards with that id would pass for functions of one card.
    if (card.Fixture().m_CardId == 0)
        return nullptr;
    for (int i = 0;; ++i) {
        std::shared_ptr<SimKvaDriver> d = SimHardware::Card(i);
        if (d == nullptr)
            return nullptr;
        // A removed card still fills its index, so the search steps over it; only a null entry
        // ends the list.
        if (d->IsRemoved())
            continue;
        const SimKvaFixture& f = d->Card().Fixture();
        if (f.m_CardId == card.Fixture().m_CardId && f.m_Function == function)
            return d;
    }
}

// Word 0 is the sub-command, word 1 the port, and arguments start at byte 8. Sub-commands 1 and 2
// work alike in both directions; from 3 on their meaning depends on the direction.
uint32_t PortRequest(SimKvaCard& card, int function, const uint8_t* in, size_t inSize, Reply& reply)
{
    if (inSize < 8)
        return kSimKvaInvalidArg;
    const int sub = Word(in);
    const int port = Word(in + 4);
    if (!card.IsPort(port))
        return kSimKvaInvalidArg;
    const bool output = function == kFnTxPort;
    const int32_t mask = output ? kTxFlagMask : kRxFlagMask;
    SimKvaPortState& state = card.PortState();
    switch (sub) {
    case 1: {
        int32_t status = 0, latched = 0;
        state.GetFlags(port, output, status, latched);
        if (!reply.Need(8))
            return kSimKvaBufTooSmall;
        PutWord(reply.m_Out, status & mask);
        PutWord(reply.m_Out + 4, latched & mask);
        return kSimKvaOk;
    }
    case 2:
        if (inSize < 12)
            return kSimKvaInvalidArg;
        // Bits outside the mask are dropped silently: a clear word of 0xFF becomes 0xE on an input
        // and 0x2E on an output.
        state.ClearLatched(port, output, Word(in + 8) & mask);
        return kSimKvaOk;
    default:
        break;
    }
    if (!output) {
        // A FIFO port with an ASI status of its own answers from it.
        const SimKvaFifoFixture& fifo = card.Fixture().m_Ports[static_cast<size_t>(port)].m_Fifo;
        // Both flags are needed; with either one missing, the card-wide rate and lock words
        // answer.
        const bool own = fifo.m_Enabled && fifo.m_HasAsiStatus;
        if (sub == 3) {
            if (!reply.Need(4))
                return kSimKvaBufTooSmall;
            PutWord(reply.m_Out, own ? fifo.m_TsRate : card.Fixture().m_TsRate);
            return kSimKvaOk;
        }
        if (sub == 4) {
            if (!reply.Need(8))
                return kSimKvaBufTooSmall;
            const std::array<int32_t, 2>& words = own ? fifo.m_LockWords : card.Fixture().m_LockWords;
            PutWord(reply.m_Out, words[0]);
            PutWord(reply.m_Out + 4, words[1]);
            return kSimKvaOk;
        }
        return kSimKvaNotSupported;
    }
    if (sub < 3 || sub > 5)
        return kSimKvaNotSupported;
    if (!card.Fixture().m_Ports[static_cast<size_t>(port)].m_Caps.Has(KVAPI_CAP_FAILSAFE))
        return kSimKvaNotSupported;
    if (sub == 3) {
        // The enable word sits at byte 8 and the timeout at byte 12, hence 16 bytes. Any non-zero
        // enable word counts as on.
        if (inSize < 16)
            return kSimKvaInvalidArg;
        state.SetFailsafe(port, Word(in + 8) != 0, Word(in + 12));
        return kSimKvaOk;
    }
    if (sub == 4) {
        state.Pulse(port);
        return kSimKvaOk;
    }
    // Only sub-command 5 gets this far; it reads the failsafe state back as three words.
    bool enable = false, alive = false;
    int32_t timeout = 0;
    state.GetFailsafe(port, enable, timeout, alive);
    if (!reply.Need(12))
        return kSimKvaBufTooSmall;
    PutWord(reply.m_Out, enable ? 1 : 0);
    PutWord(reply.m_Out + 4, timeout);
    PutWord(reply.m_Out + 8, alive ? 1 : 0);
    return kSimKvaOk;
}

// The name field is bytes 24 to 73, so anything shorter than 74 bytes gives an empty name. strnlen
// stops at 50 because a name that fills the field has no terminator.
std::string RequestName(const uint8_t* in, size_t inSize)
{
    if (inSize < 74)
        return {};
    const auto* text = reinterpret_cast<const char*>(in + 24);
    return std::string(text, strnlen(text, 50));
}

// "SUBDVC_PORT_MAP" of sub-device k: rows {card port, 0, sub-port, 0}; past the card's functions NOT_FOUND.
uint32_t PortMapTable(const SimKvaCard& card, int sub, int maxRows, Reply& reply)
{
    const auto& map = card.Fixture().m_SubDvcPortMap;
    if (sub < 0 || static_cast<size_t>(sub) >= map.size())
        return kSimKvaNotFound;
    const auto& rows = map[static_cast<size_t>(sub)];
    // A negative row limit is made 0 first, since converting it to size_t would turn it into a
    // huge one.
    const size_t fit = std::min(rows.size(), static_cast<size_t>(maxRows > 0 ? maxRows : 0));
    if (!reply.Need(8 + 16 * fit))
        return kSimKvaBufTooSmall;
    // The header carries the full row count, not the number copied. With three rows and a limit of
    // 2, the count reads 3 and the reply is 8 + 2 x 16 = 40 bytes.
    PutWord(reply.m_Out, static_cast<int32_t>(rows.size()));
    for (size_t i = 0; i < fit; ++i) {
        PutWord(reply.m_Out + 8 + 16 * i, rows[i].m_CardPort);
        PutWord(reply.m_Out + 8 + 16 * i + 8, rows[i].m_SubPort);
    }
    return kSimKvaOk;
}

// "SUB_PORT_MAP" of a port: rows {port, 0, sub-port, 0}, 1-based; a port without companions has none.
uint32_t SubPortTable(const SimKvaCard& card, int port, int maxRows, Reply& reply)
{
    if (!card.IsPort(port))
        return kSimKvaNotFound;
    const std::vector<int>& subPorts = card.Fixture().m_Ports[static_cast<size_t>(port)].m_SubPorts;
    // NOT_FOUND here makes SimKvaAnswerExtra return false, so the request goes back to its caller
    // unanswered.
    if (subPorts.empty())
        return kSimKvaNotFound;
    const size_t fit = std::min(subPorts.size(), static_cast<size_t>(maxRows > 0 ? maxRows : 0));
    if (!reply.Need(8 + 16 * fit))
        return kSimKvaBufTooSmall;
    PutWord(reply.m_Out, static_cast<int32_t>(subPorts.size()));
    for (size_t i = 0; i < fit; ++i) {
        // The request counts ports from 0, the row from 1: port 0 is listed as 1.
        PutWord(reply.m_Out + 8 + 16 * i, port + 1);
        PutWord(reply.m_Out + 8 + 16 * i + 8, subPorts[i]);
    }
    return kSimKvaOk;
}

}  // namespace

// On a false return neither status nor replied has been touched, so the caller can go on to
// another handler.
bool SimKvaAnswerExtra(SimKvaCard& card, int function, const uint8_t* in, size_t inSize, uint8_t* out, size_t room,
                       size_t& replied, uint32_t& status)
{
    Reply reply{out, room, replied};
    switch (function) {
    case kFnTxPort:
    case kFnRxPort:
        status = PortRequest(card, function, in, inSize, reply);
        return true;
    case kFnGenlockState:
        status = reply.Need(8) ? kSimKvaOk : kSimKvaBufTooSmall;
        if (status == kSimKvaOk) {
            PutWord(out, card.Fixture().m_Genlock[0]);
            PutWord(out + 4, card.Fixture().m_Genlock[1]);
        }
        return true;
    case kFnClockControl:
        if (inSize < 8) {
            status = kSimKvaInvalidArg;
            return true;
        }
        card.PortState().StoreClockControl(Word(in), Word(in + 4));
        status = kSimKvaOk;
        return true;
    case kFnDriverMode:
        if (inSize < 4) {
            status = kSimKvaInvalidArg;
            return true;
        }
        card.PortState().StoreDriverMode(Word(in));
        status = kSimKvaOk;
        return true;
    case kFnTable:
    case kFnPropValue: {
        // Only the exact length is taken. It also covers the later reads: the table's row limit at
        // byte 76 lies within 92 bytes.
        const size_t size = function == kFnTable ? 92 : 88;
        if (inSize != size)
            return false;
        const std::string name = RequestName(in, inSize);
        const int type = Word(in);
        const int sub = Word(in + 4);
        if (function == kFnTable) {
            // Type -1 matches whatever type number the card has.
            if (name == "SUB_PORT_MAP" && (type == -1 || type == card.Fixture().m_TypeNumber)) {
                const uint32_t found = SubPortTable(card, Word(in + 20), Word(in + 76), reply);
                if (found == kSimKvaNotFound)
                    return false;
                status = found;
                return true;
            }
            if (name != "SUBDVC_PORT_MAP" || card.Fixture().m_SubDvcPortMap.empty())
                return false;
            if (type != -1 && type != card.Fixture().m_TypeNumber) {
                status = kSimKvaNotFound;
                return true;
            }
            // With type -1 the sub-device word is ignored and the card's own function number picks
            // the map.
            status = PortMapTable(card, type == -1 ? card.Fixture().m_Function : sub, Word(in + 76), reply);
            return true;
        }
        // A property of another function's port, asked through this function's handle.
        if (type == -1 || type != card.Fixture().m_TypeNumber || sub == card.Fixture().m_Function ||
            card.Fixture().m_CardId == 0)
            return false;
        // The shared pointer keeps the other function's card alive while its property is read.
        const std::shared_ptr<SimKvaDriver> other = Function(card, sub);
        int64_t value = 0;
        if (other == nullptr || !other->Card().Property(name, Word(in + 20), value)) {
            status = kSimKvaNotFound;
            return true;
        }
        // The 64-bit value goes to byte 8; the first eight bytes stay zero from Need.
        status = reply.Need(16) ? kSimKvaOk : kSimKvaBufTooSmall;
        if (status == kSimKvaOk)
            std::memcpy(out + 8, &value, 8);
        return true;
    }
    default:
        return false;
    }
}
