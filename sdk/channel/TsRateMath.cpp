/*
 * Converts transport-stream bit rates to 32-bit register values and back, with separate constants
 * for each packet length. TsPacketLength gives the length that the other rate functions take, and
 * TsRateAccepted has to pass a rate before TsRateToReg, which makes no check of its own.
 */
#include "channel/TsRateMath.h"

#include <algorithm>

namespace {

constexpr uint64_t kRateLimit = 40608000188ull; // packet length x rate must stay below it
constexpr uint64_t kRegMax = 0xFFFFFFFFull;

} // namespace

int TsPacketLength(int txMode)
{
    const int packetMode = txMode & 0x1F;
    if (packetMode == 18)
        return 192;
    if (packetMode >= 19 && packetMode <= 21)
        return 204;
    return 188;
}

bool TsRateAccepted(int rate, int packetLength)
{
    // The rate is sign-extended and the product compared unsigned, so a negative rate fails too.
    const uint64_t product = static_cast<uint64_t>(static_cast<int64_t>(rate)) * static_cast<uint64_t>(packetLength);
    return rate >= 0 && product < kRateLimit;
}

uint32_t TsRateToReg(int rate, int packetLength)
{
    const auto r = static_cast<uint64_t>(rate);
    // Each quotient is twice the register value, so adding 1 and halving rounds half up: rate 1 at
    // 188 bytes gives 39, then 40 / 2 = 20.
    uint64_t value;
    if (packetLength == 192)
        value = ((r * 0x30000000ull) / 19828125ull + 1) / 2;
    else if (packetLength == 204)
        value = ((r * 0x11000000ull) / 6609375ull + 1) / 2;
    else
        value = ((r << 24) / 421875ull + 1) / 2;
    return static_cast<uint32_t>(std::min(value, kRegMax));
}

int TsRegToRate(uint32_t reg, int packetLength)
{
    uint64_t scale = 0x800000, factor = 843750;
    if (packetLength == 192) {
        scale = 0x18000000;
        factor = 39656250;
    } else if (packetLength == 204) {
        scale = 0x8800000;
        factor = 13218750;
    }
    const uint64_t q = uint64_t{reg} * factor / scale;
    return static_cast<int>((q + 1) / 2);
}

void PqncoScale(uint32_t& num, uint32_t& den)
{
    if (den == 0)
        return;
    num = std::min(num, den);
    // Ends because den is not 0; num, never above den, loses no bit in the shifts.
    while ((den & 0x80000000u) == 0) {
        num <<= 1;
        den <<= 1;
    }
}
