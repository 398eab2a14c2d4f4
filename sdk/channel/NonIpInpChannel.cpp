/*
 * Runs a receiving port through its HAL. Attaching starts the stream and fills the cached
 * direction, IO standard and receive mode that later calls decide by, so AttachToHal has to come
 * first. The IO standard selects which HAL mode calls apply, and the bits of the receive mode
 * select how frames are read. A frame read goes from FrameReadStart, which tells how many words to
 * fetch, to FrameReadCheck, which accepts them or restarts reception; modes with bit 0x2000 set
 * hand both steps to m_Assembler.
 */
#include "channel/NonIpInpChannel.h"

#include <cstdint>

#include <kvapi/KvCapsList.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "device/IDevice.h"
#include "device/IKvHal.h"

NonIpInpChannel::NonIpInpChannel(int port) : InpChannel(port)
{
    // ReadItem asks the device for the group stored in the item, so both items need theirs before
    // AttachToHal reads them.
    m_IoDir = Item(KVAPI_IOCONFIG_IODIR);
    m_IoStd = Item(KVAPI_IOCONFIG_IOSTD);
}

NonIpInpChannel::~NonIpInpChannel()
{
    // m_ExclAccess is true only after AttachToHal was granted the port, so a channel attached
    // without exclusive access leaves the port's access state alone.
    if (m_ExclAccess && Hal() != nullptr)
        Hal()->ExclusiveAccess(2, m_Port);
}

namespace {

KVAPI_RESULT ReadItem(IDevice* device, int port, IoConfigItem& item)
{
    return device->GetIoConfig(port, item.m_Group, item.m_Value, item.m_SubValue, item.m_Param1, item.m_Param2);
}

} // namespace

// A non-exclusive attach stops after the direction check: it neither resets the port nor reads the
// receive mode. m_RxMode then stays -1 and the frame calls answer KVAPI_E_NOT_SDI_MODE until
// RefreshIoConfig or SetRxMode fills it.
KVAPI_RESULT NonIpInpChannel::AttachToHal(IDevice* device, bool exclusive)
{
    KVAPI_RESULT result = InpChannel::AttachToHal(device, exclusive);
    if (!KvapiSucceeded(result))
        return result;
    if (exclusive) {
        result = Hal()->ExclusiveAccess(1, m_Port);
        if (!KvapiSucceeded(result))
            return result;
        // Set straight after the grant, so that the destructor gives the access back even when a
        // later step of the attach fails.
        m_ExclAccess = true;
    }
    result = Hal()->StartStream(m_Port, exclusive);
    if (!KvapiSucceeded(result))
        return result;
    // The IO standard must be cached before GetRxMode runs below, because that method selects its
    // HAL call by m_IoStd.
    if (!KvapiSucceeded(result = ReadItem(device, m_Port, m_IoDir)) ||
        !KvapiSucceeded(result = ReadItem(device, m_Port, m_IoStd)))
        return result;
    if (m_IoDir.m_Value != KVAPI_IOCONFIG_INPUT)
        return KVAPI_E_NO_KV_INPUT;
    if (!exclusive)
        return KVAPI_OK;
    if (!KvapiSucceeded(result = Reset(0)) || !KvapiSucceeded(result = SetLoopBackMode(0)) ||
        !KvapiSucceeded(result = Hal()->ClearRxFlags(-1)))
        return result;
    // Frame reads go by the cached mode: start from what the port is set to, not from "unknown".
    int mode = -1;
    // A failed mode read does not fail the attach; the cache just keeps -1.
    if (KvapiSucceeded(GetRxMode(mode)))
        m_RxMode = mode;
    return result;
}

KVAPI_RESULT NonIpInpChannel::SetIoConfig(int group, int value, int subValue, int64_t parXtra0, int64_t parXtra1)
{
    const KVAPI_RESULT result = ChannelBase::SetIoConfig(group, value, subValue, parXtra0, parXtra1);
    if (!KvapiSucceeded(result))
        return result;
    // Only the direction and the IO standard are mirrored. Other groups reach the base class and
    // leave the cache as it is, and so does a setting that the base class refused.
    IoConfigItem* mirror = group == KVAPI_IOCONFIG_IODIR ? &m_IoDir : group == KVAPI_IOCONFIG_IOSTD ? &m_IoStd : nullptr;
    if (mirror != nullptr) {
        mirror->m_Value = value;
        mirror->m_SubValue = subValue;
        mirror->m_Param1 = parXtra0;
        mirror->m_Param2 = parXtra1;
    }
    return result;
}

KVAPI_RESULT NonIpInpChannel::RefreshIoConfig()
{
    // Both items are read into locals first, so a failed read leaves the cached pair unchanged
    // instead of half updated.
    IoConfigItem items[2] = {Item(KVAPI_IOCONFIG_IODIR), Item(KVAPI_IOCONFIG_IOSTD)};
    const KVAPI_RESULT result = GetIoConfig(items, 2);
    if (!KvapiSucceeded(result))
        return result;
    m_IoDir = items[0];
    m_IoStd = items[1];
    int mode = -1;
    if (KvapiSucceeded(GetRxMode(mode)))
        m_RxMode = mode;
    return result;
}

KVAPI_RESULT NonIpInpChannel::SetLoopBackMode(int enable) { return ChannelBase::SetLoopBackMode(enable); }

KVAPI_RESULT NonIpInpChannel::CheckReadArgs(const void* buffer, int numBytes)
{
    // Reads work in 32-bit words: 188 bytes pass, 190 are refused because 2 are left over. Zero
    // passes this test but still needs an aligned, non-null buffer.
    if (numBytes < 0 || numBytes % 4 != 0)
        return KVAPI_E_INVALID_SIZE;
    if (buffer == nullptr || reinterpret_cast<uintptr_t>(buffer) % 4 != 0)
        return KVAPI_E_INVALID_BUF;
    return KVAPI_OK;
}

KVAPI_RESULT NonIpInpChannel::ClearFlags(int mask) { return Hal()->ClearRxFlags(mask); }
KVAPI_RESULT NonIpInpChannel::SetRxOption(int value) { return Hal()->SetRxB4(value); }
KVAPI_RESULT NonIpInpChannel::GetFifoLoad(int& bytes) { return Hal()->GetRxFifoLoad(bytes); }
KVAPI_RESULT NonIpInpChannel::GetFlags(int& status, int& latched) { return Hal()->GetRxFlags(status, latched); }
KVAPI_RESULT NonIpInpChannel::GetMaxFifoSize(int& bytes) { return Hal()->GetRxMaxFifoSize(bytes); }
KVAPI_RESULT NonIpInpChannel::GetRxControl(int& control) { return Hal()->GetRxControl(control); }
KVAPI_RESULT NonIpInpChannel::GetTsRateBps(int& rate) { return Hal()->GetTsRateBps(rate); }
KVAPI_RESULT NonIpInpChannel::PolarityControl(int polarity) { return Hal()->PolarityControl(polarity); }
KVAPI_RESULT NonIpInpChannel::ReadData(void* buffer, int numBytes) { return Hal()->Read(buffer, numBytes, nullptr); }
KVAPI_RESULT NonIpInpChannel::SetRxControl(int control) { return Hal()->SetRxControl(control); }

KVAPI_RESULT NonIpInpChannel::GetRxMode(int& rxMode)
{
    switch (m_IoStd.m_Value) {
    case KVAPI_IOCONFIG_ASI:
    case KVAPI_IOCONFIG_DEMOD:
    case KVAPI_IOCONFIG_SPI:
        return Hal()->GetRxMode(rxMode);
    case KVAPI_IOCONFIG_SDI:
    case KVAPI_IOCONFIG_SPISDI:
        return Hal()->GetRxSdiMode(rxMode);
    default:
        return KVAPI_E_INVALID_STREAMFMT;
    }
}

KVAPI_RESULT NonIpInpChannel::GetStatus(int& packetSize, int& violationCount, int& clockDetect, int& asiLock,
                                        int& rateOk, int& asiInverted)
{
    // The HAL call delivers just the first three values; -1 marks the others as not available.
    asiLock = rateOk = asiInverted = -1;
    return Hal()->GetStatus(packetSize, violationCount, clockDetect);
}

KVAPI_RESULT NonIpInpChannel::LedControl(int state)
{
    if (HasCap(KVAPI_CAP_IFADC))
        return KVAPI_E_NOT_SUPPORTED;
    return Hal()->RxLedControl(state);
}

KVAPI_RESULT NonIpInpChannel::Reset(int resetMode)
{
    if (resetMode != 0 && resetMode != 1)
        return KVAPI_E_INVALID_MODE;
    const KVAPI_RESULT result = Hal()->ResetRx(resetMode);
    if (!KvapiSucceeded(result))
        return result;
    // What the carry holds came before the reset: joined to what follows it, it would make a torn frame.
    m_Assembler.ClearCarry();
    // The mask -1 has all bits set, so no flag latched before the reset is taken for a new one.
    return Hal()->ClearRxFlags(-1);
}

KVAPI_RESULT NonIpInpChannel::SetRxMode(int rxMode)
{
    if (HasCap(KVAPI_CAP_IFADC))
        return KVAPI_E_NOT_SUPPORTED;
    // The mask keeps bits 0 to 4 and 8 to 12, so the option bits 0x2000, 0x4000 and 0x3000000
    // don't affect this check. For example, 0x3100 is tested as 0x1100 and passes, while 0x1111
    // mixes both families and is refused.
    switch (rxMode & 0x1F1F) {
    case 17: case 18: case 19: case 20: case 21: case 24: case 25: case 0x1100: case 0x1200:
        break;
    default:
        return KVAPI_E_INVALID_MODE;
    }
    KVAPI_RESULT result;
    switch (m_IoStd.m_Value) {
    case KVAPI_IOCONFIG_ASI:
    case KVAPI_IOCONFIG_DEMOD:
    case KVAPI_IOCONFIG_SPI:
        // Of the modes let through above, 17 to 25 all contain 0x10 and the two SDI modes contain
        // 0x1000, so this one bit tells whether the mode fits the port's IO standard.
        if ((rxMode & 0x10) == 0)
            return KVAPI_E_INVALID_STREAMFMT;
        if ((rxMode & 0x1F) == 24 && !HasCap(KVAPI_CAP_RAWASI))
            return KVAPI_E_INVALID_MODE;
        result = Hal()->SetRxMode(rxMode);
        break;
    case KVAPI_IOCONFIG_SDI:
    case KVAPI_IOCONFIG_SPISDI:
        if ((rxMode & 0x1000) == 0)
            return KVAPI_E_INVALID_STREAMFMT;
        // These are the two bits that StampWords turns into time-stamp words; they need a port
        // with the matching capability.
        if ((rxMode & 0x3000000) != 0 && !HasCap(KVAPI_CAP_SDITIME))
            return KVAPI_E_INVALID_MODE;
        result = Hal()->SetRxSdiMode(rxMode);
        break;
    default:
        return KVAPI_E_INVALID_STREAMFMT;
    }
    if (!KvapiSucceeded(result))
        return result;
    // Called for each accepted mode, also with false, so that leaving a 0x2000 mode switches the
    // assembler off. The cache takes the new mode only once the HAL and the assembler have both
    // accepted it.
    result = m_Assembler.Enable((rxMode & 0x2000) != 0);
    if (KvapiSucceeded(result))
        m_RxMode = rxMode;
    return result;
}

int NonIpInpChannel::StampWords() const
{
    // An unknown mode of -1 has every bit set and would count as one stamp word; FrameReadStart
    // and FrameReadCheck rule it out with IsSdiMode first. If both stamp bits are set, 0x1000000
    // wins.
    const int mode = m_RxMode;
    if ((mode & 0x1000000) != 0)
        return 1;
    if ((mode & 0x2000000) != 0)
        return 2;
    return 0;
}

SdiFrameFormat NonIpInpChannel::FrameFormat() const
{
    const int mode = m_RxMode;
    // Mode 0x5200, for example, gives an active-picture format (0x5200 & 0x1F00 is 0x1200) with
    // 10-bit samples (0x4000 is set).
    SdiFrameFormat format = (mode & 0x1F00) == 0x1200 ? KVAPI_SDIFMT_ACTIVE : KVAPI_SDIFMT_FULL;
    format |= (mode & 0x4000) != 0 ? KVAPI_SDIFMT_10BIT : KVAPI_SDIFMT_8BIT;
    int vidStd = -1;
    // Without a recognised line standard neither line flag is added. GetSdiFrameFormat then
    // reports the format as unknown.
    if (KvapiSucceeded(KvapiIoStd2VidStd(m_IoStd.m_Value, m_IoStd.m_SubValue, vidStd))) {
        if (vidStd == KVAPI_VIDSTD_625I50)
            format |= KVAPI_SDIFMT_625;
        else if (vidStd == KVAPI_VIDSTD_525I59_94)
            format |= KVAPI_SDIFMT_525;
    }
    return format;
}

KVAPI_RESULT NonIpInpChannel::GetSdiFrameFormat(bool& known, int& code)
{
    if (!IsSdiMode())
        return KVAPI_E_NOT_SDI_MODE;
    if ((m_RxMode & 0x2000) != 0) {
        known = true;
        code = 4;
        return KVAPI_OK;
    }
    const SdiFrameFormat format = FrameFormat();
    known = (format & (KVAPI_SDIFMT_625 | KVAPI_SDIFMT_525)) != 0;
    // An unknown line standard is no error: the call succeeds with known false and code -1.
    code = (format & KVAPI_SDIFMT_625) != 0 ? 8 : (format & KVAPI_SDIFMT_525) != 0 ? 16 : -1;
    return KVAPI_OK;
}

KVAPI_RESULT NonIpInpChannel::FrameReadStart(uint32_t* buffer, int& count, bool& complete)
{
    if (!IsSdiMode())
        return KVAPI_E_NOT_SDI_MODE;
    const int ts = StampWords();
    if ((m_RxMode & 0x2000) != 0)
        return m_Assembler.Start(buffer, count, complete, ts);
    const int frameBytes = KvSdiUtility::GetFrameSize(FrameFormat());
    if (frameBytes <= 0)
        return KVAPI_E_NO_VIDSTD; // no line standard known for the port: no frame size to read
    // On entry count is the room in the buffer, on return the number of words to read, both in
    // 32-bit words. A frame of 1000 bytes with two stamp words needs 2 + 250 = 252. If the buffer
    // is too small, count keeps its value.
    const int words = ts + frameBytes / 4;
    complete = false;
    if (count < words)
        return KVAPI_E_BUF_TOO_SMALL;
    count = words;
    return KVAPI_OK;
}

KVAPI_RESULT NonIpInpChannel::FrameReadKeep(const uint32_t* buffer, int count)
{
    // Only the assembler carries words over from one read to the next, so modes without 0x2000 are
    // turned away here.
    if (!IsSdiMode() || (m_RxMode & 0x2000) == 0)
        return KVAPI_E_NOT_SDI_MODE;
    m_Assembler.Keep(buffer, count);
    return KVAPI_OK;
}

KVAPI_RESULT NonIpInpChannel::FrameReadCheck(uint32_t* buffer, int position, int& count, bool& complete)
{
    if (!IsSdiMode())
        return KVAPI_E_NOT_SDI_MODE;
    const int ts = StampWords();
    if ((m_RxMode & 0x2000) != 0)
        return m_Assembler.Check(buffer, position, count, complete, ts);
    complete = false;
    // The stamp words in front are no part of the frame, so they are skipped and the remaining
    // words are turned into bytes for the check. A read holding nothing beyond the stamps counts
    // as out of sync.
    if (count > ts && KvSdiUtility::CheckFrame(buffer + ts, (count - ts) * 4, FrameFormat()) == KVAPI_OK) {
        complete = true;
        return KVAPI_OK;
    }
    // Out of sync: start reception again at the next frame start and read a whole frame anew.
    ClearFifo();
    SetRxControl(1);
    // Zero words with complete false and a success code tell the caller that nothing was kept and
    // the frame has to be read again.
    count = 0;
    return KVAPI_OK;
}
