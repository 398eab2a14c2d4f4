/*
 * Finds the IO standard of the signal at an input port in two stages. When the receiver already
 * reports a clock and a packet size that fit the configured standard, the answer comes from the
 * status alone. Otherwise candidates are set in turn, each with a receiver restart and a settle
 * time before the status is read, and the configuration saved at the start is set again once the
 * probing has run through.
 */
#include "channel/InpChannel.h"

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>

#include "channel/ChannelTime.h"

KVAPI_RESULT InpChannel::AttachToHal(IDevice* device, bool) { return Bind(device); }

namespace {

struct Candidate {
    int m_Value;
    int m_SubValue;
    int m_SettleMs;
    int m_PacketSize; // what GetStatus must report; 0: any non-zero size
};

} // namespace

KVAPI_RESULT InpChannel::DetectIoStd(int& value, int& subValue)
{
    IoConfigItem saved = Item(KVAPI_IOCONFIG_IOSTD);
    KVAPI_RESULT result = GetIoConfig(&saved, 1);
    if (!KvapiSucceeded(result))
        return result;
    int packetSize = -1, violations = -1, clockDetect = -1, asiLock = -1, rateOk = -1, inverted = -1;
    result = GetStatus(packetSize, violations, clockDetect, asiLock, rateOk, inverted);
    if (!KvapiSucceeded(result))
        return result;

    // The packet size tells the SDI variants apart: with SDI configured, 1 answers 525 lines and 2
    // answers 625, even if the port is set to the other variant. ASI and SPI have no variant, so
    // subValue becomes -1.
    if (clockDetect == 1) {
        const int current = saved.m_Value;
        int found = -1, foundSub = -1;
        if ((current == KVAPI_IOCONFIG_ASI || current == KVAPI_IOCONFIG_SPI) && asiLock == 1 && packetSize != 0)
            found = current;
        else if (current == KVAPI_IOCONFIG_SDI && (packetSize == 1 || packetSize == 2))
            found = current, foundSub = packetSize == 1 ? KVAPI_IOCONFIG_525I59_94 : KVAPI_IOCONFIG_625I50;
        else if (current == KVAPI_IOCONFIG_SPISDI && (packetSize == 1 || packetSize == 2))
            found = current, foundSub = packetSize == 1 ? KVAPI_IOCONFIG_SPI525I59_94 : KVAPI_IOCONFIG_SPI625I50;
        if (found != -1) {
            value = found;
            subValue = foundSub;
            return KVAPI_OK;
        }
    }

    // Probe: each candidate is set, the receiver restarted and the status read after it settled.
    bool detected = false;
    auto tryOne = [&](const Candidate& c) -> KVAPI_RESULT {
        SetRxControl(0);
        const KVAPI_RESULT set = SetIoConfig(KVAPI_IOCONFIG_IOSTD, c.m_Value, c.m_SubValue, -1, -1);
        if (!KvapiSucceeded(set))
            return set;
        // Cleared while the receiver is stopped, so that no data taken under the previous standard
        // is left when it starts again.
        ClearFifo();
        SetRxControl(1);
        ChannelSleepMs(c.m_SettleMs);
        int ps = -1, vc = -1, cd = -1, al = -1, ro = -1, ai = -1;
        // A failed status read counts as no match and the probing goes on; only a failed
        // SetIoConfig ends it. A 525-line candidate wants exactly 1, so a reported 2 leaves it to
        // the 625-line candidate that follows.
        if (KvapiSucceeded(GetStatus(ps, vc, cd, al, ro, ai)) && cd == 1 &&
            (c.m_PacketSize == 0 ? ps != 0 : ps == c.m_PacketSize)) {
            detected = true;
            value = c.m_Value;
            subValue = c.m_SubValue;
        }
        return KVAPI_OK;
    };
    auto tryAll = [&](std::initializer_list<Candidate> list) -> KVAPI_RESULT {
        for (const Candidate& c : list) {
            const KVAPI_RESULT r = tryOne(c);
            if (!KvapiSucceeded(r) || detected)
                return r;
        }
        return KVAPI_OK;
    };

    if (HasCap(KVAPI_CAP_ASI) && !KvapiSucceeded(result = tryOne({KVAPI_IOCONFIG_ASI, -1, 500, 0})))
        return result;
    if (HasCap(KVAPI_CAP_SPI)) {
        // An SPI port is tried also after ASI was found there.
        bool asiFound = detected;
        detected = false;
        if (!KvapiSucceeded(result = tryOne({KVAPI_IOCONFIG_SPI, -1, 500, 0})))
            return result;
        // An SPI match has overwritten the ASI result by now. Without one, value and subValue
        // still hold ASI, because tryOne writes them only on a match.
        detected = detected || asiFound;
    }
    if (!detected && HasCap(KVAPI_CAP_SDI) &&
        !KvapiSucceeded(result = tryAll({{KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_525I59_94, 100, 1},
                                         {KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50, 100, 2}})))
        return result;
    if (!detected && HasCap(KVAPI_CAP_SPISDI) &&
        !KvapiSucceeded(result = tryAll({{KVAPI_IOCONFIG_SPISDI, KVAPI_IOCONFIG_SPI525I59_94, 100, 1},
                                         {KVAPI_IOCONFIG_SPISDI, KVAPI_IOCONFIG_SPI625I50, 100, 2}})))
        return result;

    SetIoConfig(KVAPI_IOCONFIG_IOSTD, saved.m_Value, saved.m_SubValue, saved.m_Param1, saved.m_Param2);
    return detected ? KVAPI_OK : KVAPI_E_NO_VIDSTD;
}
