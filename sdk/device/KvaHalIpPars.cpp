// The IP parameter and statistics requests of the PCIe HAL: the transmit and receive set-up records
// and the receive statistics, byte by byte as the driver lays them out.

#include <algorithm>
#include <cstring>

#include "device/KvIpRxStat.h"
#include "device/KvaDriverClass.h"
#include "device/KvaHal.h"
#include "device/LeWords.h"

namespace {

constexpr int kFnIpTx = 3119;
// The last field is the 16-byte address at 76, which ends at 92, so the final four bytes always
// travel as zeros.
constexpr size_t kTxParsSize = 96;
constexpr size_t kRxParsSize = 124;
// A 24-byte head, four 2-byte ports from 24 and four 16-byte addresses from 32: 32 + 4 * 16 = 96.
// The group size of four fixes these offsets, so the two constants must change together.
constexpr size_t kRxFilterSize = 96;
constexpr size_t kRxFilterGroup = 4;
constexpr size_t kRxInfoSize = 208;

using le::GetU32;
using le::GetU64;
using le::Put16;
using le::Put32;

// x/y of two unsigned words; a zero divisor gives 0 for a zero dividend and 1 otherwise.
double Ratio(const uint8_t* reply, size_t x, size_t y)
{
    const uint32_t num = GetU32(reply + x);
    const uint32_t den = GetU32(reply + y);
    // Tested first so that a counter that has not started yet never causes a division by zero.
    if (den == 0)
        return num == 0 ? 0.0 : 1.0;
    return static_cast<double>(num) / static_cast<double>(den);
}

double Unsigned(const uint8_t* reply, size_t at, double divisor)
{
    return static_cast<double>(GetU64(reply + at)) / divisor;
}

// The cast to int64_t must come before the one to double: a word with all bits set then reads as
// -1 tick instead of a huge positive time.
double Signed(const uint8_t* reply, size_t at, double divisor)
{
    return static_cast<double>(static_cast<int64_t>(GetU64(reply + at))) / divisor;
}

}  // namespace

KVAPI_RESULT KvaHal::IpTxSetPars(int id, const IpPars& pars, const uint8_t* mac1, const uint8_t* mac2)
{
    uint8_t in[kTxParsSize] = {};
    Put32(in, 7);
    Put32(in + 4, m_Port);
    Put32(in + 8, id);
    Put32(in + 28, pars.m_Mode);
    // In any other mode the driver gets just the port, the id and the mode; the zeroed record
    // covers the rest.
    if (pars.m_Mode == 1) {
        Put32(in + 12, pars.m_VlanId2);
        Put32(in + 16, pars.m_VlanPriority2);
        Put16(in + 20, pars.m_Port2);
        // Only the first entry of the list is sent, its port at 22 and its address at 76. An empty
        // list leaves both fields zero.
        if (!pars.m_SrcList2.empty()) {
            Put16(in + 22, pars.m_SrcList2.front().m_Port);
            std::memcpy(in + 76, pars.m_SrcList2.front().m_Ip, 16);
        }
        Put16(in + 24, pars.m_Port);
        Put32(in + 32, MapIpFlags(pars.m_Flags));
        Put32(in + 36, CodeMap012b(pars.m_Protocol));
        Put32(in + 40, MapIpMode(pars.m_FecMode));
        // The hardware addresses are optional: a missing one travels as zeros.
        if (mac2 != nullptr)
            std::memcpy(in + 48, mac2, 6);
        // The fields are packed without alignment: 6 bytes at 48, 16 at 54, 6 at 70, then 16 at
        // 76. They are therefore copied byte by byte and cannot be mapped onto a plain struct.
        std::memcpy(in + 54, pars.m_Ip2, 16);
        if (mac1 != nullptr)
            std::memcpy(in + 70, mac1, 6);
    }
    return Request(KvaIoCode(kFnIpTx), in, sizeof(in), nullptr, nullptr);
}

KVAPI_RESULT KvaHal::IpRxSetPars(int id, const IpPars& pars)
{
    // The filter-list counts travel as 16 bits; a longer list cannot be described to the driver.
    if (pars.m_SrcList.size() > 0xFFFF || pars.m_SrcList2.size() > 0xFFFF)
        return KVAPI_E_INVALID_ARG;
    // Zeroed first because the gaps between the fields, such as 30 to 47 and 70 to 87, are sent
    // too.
    uint8_t in[kRxParsSize] = {};
    Put32(in, 16);
    Put32(in + 4, m_Port);
    Put32(in + 8, id);
    std::memcpy(in + 12, pars.m_Ip, 16);
    Put16(in + 28, pars.m_Port);
    Put32(in + 48, pars.m_VlanId);
    std::memcpy(in + 52, pars.m_Ip2, 16);
    Put16(in + 68, pars.m_Port2);
    Put32(in + 88, pars.m_VlanId2);
    Put32(in + 92, pars.m_Mode);
    Put32(in + 96, MapIpFlags(pars.m_Flags));
    Put32(in + 100, CodeMap012b(pars.m_Protocol));
    Put32(in + 104, MapIpMode(pars.m_FecMode));
    // The counts go ahead of the entries themselves, which follow in the group requests below.
    Put16(in + 108, static_cast<uint16_t>(pars.m_SrcList.size()));
    Put16(in + 110, static_cast<uint16_t>(pars.m_SrcList2.size()));
    Put32(in + 112, VidStdToDrvVidStd(pars.m_IpProfile.m_VidStd));
    Put32(in + 116, pars.m_IpProfile.m_MaxBitrate);
    Put32(in + 120, pars.m_IpProfile.m_MaxSkew);
    KVAPI_RESULT r = Request(kKvaCodeIpRx, in, sizeof(in), nullptr, nullptr);
    if (KvapiFailed(r))
        return r;

    const std::vector<IpSrcEntry>* lists[2] = {&pars.m_SrcList, &pars.m_SrcList2};
    // The list whose final group carries the end mark. With both lists empty no group is sent, and
    // the result of the first request is returned.
    const size_t lastList = pars.m_SrcList2.empty() ? 0 : 1;
    for (size_t l = 0; l < 2; ++l) {
        const std::vector<IpSrcEntry>& list = *lists[l];
        for (size_t first = 0; first < list.size(); first += kRxFilterGroup) {
            // Ten entries travel as groups of 4, 4 and 2 with first at 0, 4 and 8; unused slots
            // stay zero.
            const size_t n = std::min(kRxFilterGroup, list.size() - first);
            uint8_t group[kRxFilterSize] = {};
            Put32(group, 18);
            // The second list goes out under the port number one above m_Port.
            Put32(group + 4, m_Port + static_cast<int32_t>(l));
            Put32(group + 8, id);
            Put32(group + 12, static_cast<int32_t>(n));
            Put32(group + 16, static_cast<int32_t>(first));
            // Set on the very last group only. Lists of 5 and 3 entries make groups of 4, 1 and 3,
            // and just the third one carries 1.
            Put32(group + 20, l == lastList && first + n == list.size() ? 1 : 0);
            for (size_t k = 0; k < n; ++k) {
                Put16(group + 24 + 2 * k, list[first + k].m_Port);
                std::memcpy(group + 32 + 16 * k, list[first + k].m_Ip, 16);
            }
            r = Request(kKvaCodeIpRx, group, sizeof(group), nullptr, nullptr);
            if (KvapiFailed(r))
                return r;
        }
    }
    return r;
}

KVAPI_RESULT KvaHal::IpRxGetInfo(int id, KvIpRxStat& stat)
{
    uint8_t in[12] = {};
    Put32(in, 14);
    Put32(in + 4, m_Port);
    Put32(in + 8, id);
    uint8_t reply[kRxInfoSize] = {};
    int size = sizeof(reply);
    const KVAPI_RESULT r = Request(kKvaCodeIpRx, in, sizeof(in), reply, &size);
    if (KvapiFailed(r))
        return r;
    // A shorter reply would leave zeros in the tail that would pass for real measurements.
    if (size < static_cast<int>(kRxInfoSize))
        return KVAPI_E_DEV_DRIVER;
    KvIpRxStat s;
    // The word at offset 12 is skipped, so the index in m_Counts is not simply the offset divided
    // by four.
    const size_t counts[7] = {0, 4, 8, 16, 20, 24, 28};
    for (size_t i = 0; i < 7; ++i)
        s.m_Counts[i] = static_cast<int32_t>(GetU32(reply + counts[i]));
    // Stream A, then stream B: the same shape at different offsets. Ticks are of the 54 MHz clock.
    struct Shape {
        size_t ratios[3][2];
        size_t micros[2];
        size_t offsets[2];
        size_t millis[4];
    };
    static constexpr Shape kStreams[2] = {
        {{{56, 48}, {60, 52}, {36, 32}}, {80, 88}, {176, 184}, {112, 120, 128, 136}},
        {{{72, 64}, {76, 68}, {44, 40}}, {96, 104}, {192, 200}, {144, 152, 160, 168}},
    };
    // Each stream writes 3 + 2 + 2 + 4 = 11 values in the order of the loops below, so stream B
    // starts at index 11. m_Values must hold 22, since nothing checks the pointer.
    double* v = s.m_Values;
    for (const Shape& shape : kStreams) {
        for (const auto& ratio : shape.ratios)
            *v++ = Ratio(reply, ratio[0], ratio[1]);
        for (size_t at : shape.micros)
            *v++ = Unsigned(reply, at, 54.0);
        for (size_t at : shape.offsets)
            *v++ = Signed(reply, at, 54000.0);
        for (size_t at : shape.millis)
            *v++ = Unsigned(reply, at, 54000.0);
    }
    // Assigned only here, so a failed or short request leaves the caller's record untouched.
    stat = s;
    return r;
}
