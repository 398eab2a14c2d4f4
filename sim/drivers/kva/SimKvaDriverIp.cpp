/*
 * Keeps the IP set-ups of a port as lists of 32-bit words in the card, filed under function,
 * sub-command, port and set-up id. A receive set-up has to be stored before its filter groups,
 * because they are checked against the entry counts it declares. The status request reads two
 * words of the same stored set-up back.
 */
#include "drivers/kva/SimKvaDriverIp.h"

#include <cstring>
#include <vector>

#include "hw/SimKvaCard.h"

namespace {

constexpr int kFnIpTx = 3119;
constexpr int kFnIpRx = 3120;
constexpr size_t kTxParsSize = 96;
constexpr size_t kRxParsSize = 124;
constexpr size_t kRxFilterSize = 96;
constexpr size_t kRxStatusSize = 20;
constexpr int kFilterWords = 5;  // port, then the address in four words

int32_t Word(const uint8_t* p)
{
    int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t Half(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Bytes beyond the last whole word are dropped; the set-up lengths 96 and 124 leave none.
std::vector<int32_t> AllWords(const uint8_t* in, size_t size)
{
    std::vector<int32_t> words(size / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = Word(in + 4 * i);
    return words;
}

// Writes one to four consecutive entries into a filter list and leaves the others as they were.
uint32_t FilterGroup(SimKvaCard& card, int port, const uint8_t* in, size_t inSize)
{
    if (inSize != kRxFilterSize)
        return kSimKvaInvalidArg;
    const int id = Word(in + 8);
    const int count = Word(in + 12);
    const int first = Word(in + 16);
    // Four is what the 96 bytes hold: ports at 24 to 31, addresses at 32 to 95. The bound on first
    // also keeps first + count from overflowing.
    if (count < 1 || count > 4 || first < 0 || first > 0xFFFF)
        return kSimKvaInvalidArg;
    // The main list goes to the set-up's own port, the second list to the port after it.
    int owner = port;
    int list = 0;
    std::vector<int32_t> setup = card.LoadIp(kFnIpRx, 16, port, id);
    // A stored set-up is exactly 31 words; another size means there is none under this port and
    // id.
    if (setup.size() != kRxParsSize / 4) {
        owner = port - 1;
        list = 1;
        setup = card.LoadIp(kFnIpRx, 16, owner, id);
    }
    if (setup.size() != kRxParsSize / 4 || !card.IsIpPort(owner))
        return kSimKvaInvalidArg;
    // Entry counts of the set-up: 16 bits each at bytes 108 and 110.
    const auto counts = static_cast<uint32_t>(setup[27]);
    // Unsigned, so the upper half shifts down without a sign. A word of 0x00020004 declares four
    // main entries and two in the second list.
    const int declared = static_cast<int>(list == 0 ? counts & 0xFFFF : counts >> 16);
    if (first + count > declared)
        return kSimKvaInvalidArg;
    std::vector<int32_t> entries = card.LoadIp(kFnIpRx, 18 + list, owner, id);
    // Groups may come in any order, as gaps are filled with zeros: first 4 and count 2 on an empty
    // list give 30 words, the first 20 zero.
    if (entries.size() < static_cast<size_t>(first + count) * kFilterWords)
        entries.resize(static_cast<size_t>(first + count) * kFilterWords, 0);
    for (int k = 0; k < count; ++k) {
        int32_t* e = entries.data() + static_cast<size_t>(first + k) * kFilterWords;
        e[0] = Half(in + 24 + 2 * k);
        for (int w = 0; w < 4; ++w)
            e[1 + w] = Word(in + 32 + 16 * k + 4 * w);
    }
    card.StoreIp(kFnIpRx, 18 + list, owner, id, entries);
    return kSimKvaOk;
}

}  // namespace

bool SimKvaAnswerIpPars(SimKvaCard& card, int function, int sub, int port, const uint8_t* in, size_t inSize,
                        uint8_t* out, size_t room, size_t& reply, uint32_t& status)
{
    const bool txPars = function == kFnIpTx && sub == 7;
    const bool rx = function == kFnIpRx && (sub == 16 || sub == 17 || sub == 18);
    if (!txPars && !rx)
        return false;
    // Goes before the port checks, because a group for the second list names the port after the
    // set-up's own; FilterGroup checks the owner instead.
    if (sub == 18) {
        status = FilterGroup(card, port, in, inSize);
        return true;
    }
    if (!card.IsPort(port)) {
        status = kSimKvaInvalidArg;
        return true;
    }
    if (!card.IsIpPort(port)) {
        status = kSimKvaNotSupported;
        return true;
    }
    if (sub == 17) {
        if (inSize < 12) {
            status = kSimKvaInvalidArg;
        } else if (room < kRxStatusSize) {
            status = kSimKvaBufTooSmall;
        } else {
            // Protocol and video standard as the last set-up gave them; nothing received yet.
            const std::vector<int32_t> setup = card.LoadIp(kFnIpRx, 16, port, Word(in + 8));
            std::memset(out, 0, kRxStatusSize);
            // Without a stored set-up the reply is still OK, with all 20 bytes zero.
            if (setup.size() == kRxParsSize / 4) {
                std::memcpy(out, &setup[25], 4);
                std::memcpy(out + 16, &setup[28], 4);
            }
            reply = kRxStatusSize;
            status = kSimKvaOk;
        }
        return true;
    }
    const size_t size = txPars ? kTxParsSize : kRxParsSize;
    if (inSize != size) {
        status = kSimKvaInvalidArg;
        return true;
    }
    const int id = Word(in + 8);
    if (sub == 16) {
        // A new set-up starts both filter lists afresh.
        card.StoreIp(kFnIpRx, 18, port, id, {});
        card.StoreIp(kFnIpRx, 19, port, id, {});
    }
    // The request is kept whole, so a field's word index is its byte offset divided by 4, as with
    // word 27 for byte 108 in FilterGroup.
    card.StoreIp(function, sub, port, id, AllWords(in, inSize));
    status = kSimKvaOk;
    return true;
}
