// The PCIe frame channel over the port HAL's frame requests.

#include "matrix/HdChannelPcie.h"

#include <algorithm>
#include <climits>

#include <kvapi/KvCaps.h>

#include "device/FrameBufDmaPars.h"
#include "device/IDevice.h"
#include "device/IKvHal.h"
#include "device/IKvaHal.h"

namespace {

constexpr int kSizeAlignment = 32;

// Rounds up to the next multiple of 32: 1000 becomes 1024, and 1024 stays. The sum is formed in 64
// bits, and a result beyond int is capped at INT_MAX - 31 = 2147483616, itself a multiple of 32.
int RoundUp32(int64_t bytes)
{
    const int64_t r = (bytes + kSizeAlignment - 1) / kSizeAlignment * kSizeAlignment;
    return r > INT_MAX ? INT_MAX - (kSizeAlignment - 1) : static_cast<int>(r);
}

} // namespace

HdChannelPcie::HdChannelPcie(bool output) : HdChannel(output) {}

// The base destructor releases nothing, so the port HAL and the device reference must go here. On
// a channel that is not attached Detach just returns an error, which is ignored.
HdChannelPcie::~HdChannelPcie()
{
    (void)Detach();
}

// Translates the caller's parameters into the one request record used both for size queries and
// for transfers, so both describe the same piece. The kind decides which derived class the
// parameters are cast to; a kind without a case keeps the record's default region and selections.
void HdChannelPcie::FillDmaPars(const KvFrameBufTrPars& pars, int timeoutMs, FrameBufDmaPars& dma)
{
    dma = FrameBufDmaPars{};
    dma.SetFrame(pars.m_Frame);
    dma.m_StartLine = pars.m_StartLine;
    dma.m_NumLines = pars.m_NumLines;
    dma.m_DataFormat = pars.m_DataFormat;
    // The timeout travels inside the record; the pure size queries pass -1 here.
    dma.m_ChannelValue = timeoutMs;
    switch (pars.m_Kind) {
    case KV_FRAMEBUF_TR_ANC:
    case KV_FRAMEBUF_TR_ANC2: {
        const auto& anc = static_cast<const KvFrameBufTrParsAnc&>(pars);
        // ANC type 2 selects region 1, type 4 region 2, and every other type region 0.
        dma.m_Region = anc.m_AncType == 2 ? 1 : anc.m_AncType == 4 ? 2 : 0;
        dma.m_Sel1 = 0;
        dma.m_Sel2 = 1;
        dma.m_Sel3 = anc.m_AncMode;
        dma.m_Sel4 = -1;
        break;
    }
    case KV_FRAMEBUF_TR_RAW: {
        const auto& raw = static_cast<const KvFrameBufTrParsRaw&>(pars);
        dma.m_Region = 4;
        dma.m_Sel1 = raw.m_RawMode;
        dma.m_Sel2 = 1;
        dma.m_Sel3 = 0;
        dma.m_Sel4 = raw.m_Stride;
        break;
    }
    case KV_FRAMEBUF_TR_VIDEO: {
        const auto& video = static_cast<const KvFrameBufTrParsVideo&>(pars);
        dma.m_Region = 2;
        dma.m_Sel1 = video.m_VideoFormat;
        dma.m_Sel2 = video.m_Scaling;
        dma.m_Sel3 = 0;
        dma.m_Sel4 = video.m_Stride;
        break;
    }
    case KvFrameBufTrParsMode::KV_FRAMEBUF_TR_MODE: {
        // Indexed by mode: 0 gives region 1, 1 gives 2 (as for video), 2 gives 4 (as for raw) and
        // 3 gives 3. A mode outside 0..3 falls back to region 0.
        static constexpr int kRegions[4] = {1, 2, 4, 3};
        const auto& mode = static_cast<const KvFrameBufTrParsMode&>(pars);
        dma.m_Region = mode.m_Mode >= 0 && mode.m_Mode < 4 ? kRegions[mode.m_Mode] : 0;
        dma.m_Sel1 = mode.m_Value1;
        dma.m_Sel2 = mode.m_Value2;
        dma.m_Sel3 = 0;
        dma.m_Sel4 = mode.m_KindCode;
        break;
    }
    default:
        break;
    }
}

// Checks everything that needs no resources first, then takes the device reference, opens the
// port's own HAL instance, claims exclusive access unless shared, and finally loads the
// capabilities and applies the frame mode. The port is 1-based here, while the HAL and device
// calls take port - 1.
KVAPI_RESULT HdChannelPcie::Attach(IDevice* device, int port, int frameMode, int outputParam, bool shared)
{
    if (m_pPortHal != nullptr)
        return KVAPI_E_ATTACHED;
    if (device == nullptr || device->Category() != 0)
        return KVAPI_E_DEVICE;
    // A block-based card has no HAL, and a HAL without frame requests cannot serve a channel: refuse
    // both before anything is held.
    IKvHal* deviceHal = device->GetHal();
    if (deviceHal == nullptr || dynamic_cast<IKvaHal*>(deviceHal) == nullptr)
        return KVAPI_E_DEVICE;
    KVAPI_RESULT r = device->CheckFirmwareState();
    if (KvapiFailed(r))
        return r;
    if (port < 1 || port > device->PortCount())
        return KVAPI_E_NO_SUCH_PORT;

    m_Port = port;
    m_FrameMode = frameMode;
    m_OutputParam = m_Output ? outputParam : -1;
    m_pDevice = device;
    // The reference keeps the device alive as long as the port HAL opened from it; DetachCommon
    // drops it after deleting that HAL.
    m_pDevice->AddRef();

    IKvHal* portHal = nullptr;
    // 1: an overlapped handle, so the frame wait and the transfers can be pending side by side.
    r = deviceHal->OpenInstance(&portHal, port - 1, 1);
    // The opened instance is checked again, since the earlier cast only proved that the device's
    // own HAL has the frame interface.
    IKvaHal* frameHal = KvapiFailed(r) ? nullptr : dynamic_cast<IKvaHal*>(portHal);
    if (frameHal == nullptr) {
        // Undoes the two steps taken so far. The pointer may be null here, which delete accepts.
        // An open that succeeded without the frame interface is reported as KVAPI_E_DEVICE.
        delete portHal;
        m_pDevice->Release();
        m_pDevice = nullptr;
        return KvapiFailed(r) ? r : KVAPI_E_DEVICE;
    }
    // Both pointers refer to the same object: m_pPortHal owns it, m_pFrameHal is only its frame
    // interface and must never be deleted.
    m_pPortHal = portHal;
    m_pFrameHal = frameHal;

    if (!shared) {
        r = m_pPortHal->ExclusiveAccess(1, port - 1);
        if (KvapiFailed(r))
            return r;
        // Set only after the claim succeeded, because DetachCommon uses it to decide whether there
        // is access to give back.
        m_Exclusive = true;
    }
    // Must be filled before ApplyFrameMode, which looks up the genlock capability in m_Caps.
    device->GetPortCaps(m_Caps, port - 1);
    m_Category = device->Category();
    m_SubType = device->SubType();
    m_TypeNumber = device->TypeNumber();
    return ApplyFrameMode();
}

KVAPI_RESULT HdChannelPcie::Detach()
{
    // Cleared first, as DetachCommon deletes the object it points to.
    m_pFrameHal = nullptr;
    return DetachCommon();
}

// Ignores the mask: there are no flags to clear here, matching GetFlags, which reports zeros.
KVAPI_RESULT HdChannelPcie::ClearFlags(int)
{
    return m_pPortHal == nullptr ? KVAPI_E_NOT_ATTACHED : KVAPI_OK;
}

KVAPI_RESULT HdChannelPcie::ApplyFrameMode()
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // A genlocked output has the genlock applied before its frame mode is set; if that fails, the
    // frame mode is left untouched.
    if (m_Output && m_Caps.Has(KVAPI_CAP_GENLOCKED)) {
        const KVAPI_RESULT r = m_pDevice->ApplyGenlockToOutputs(m_Port - 1);
        if (KvapiFailed(r))
            return r;
    }
    return Hal()->SetFrameMode(m_FrameMode);
}

KVAPI_RESULT HdChannelPcie::DetectVidStd(int& vidStd)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    int std = -1, payloadId = 0, value = 0, linkStd = 0;
    const KVAPI_RESULT r = Hal()->DetectVidStd(m_Port - 1, std, payloadId, value, linkStd);
    // The caller's value changes only on success; the other three detected values are dropped.
    if (KvapiSucceeded(r))
        vidStd = std;
    return r;
}

// Returns 0 both when not attached and when the HAL query fails, so 0 does not tell the two apart.
int HdChannelPcie::GetNumFrameBuffers()
{
    if (m_pPortHal == nullptr)
        return 0;
    int vidStd = -1, count = 0;
    if (KvapiFailed(Hal()->GetFrameVidStd(vidStd, count)))
        return 0;
    return count;
}

KVAPI_RESULT HdChannelPcie::GetCurrentFrame(int64_t& frame)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return Hal()->GetFrameValue5(frame);
}

KVAPI_RESULT HdChannelPcie::GetFlags(int& current, int& latched)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    current = 0;
    latched = 0;
    return KVAPI_OK;
}

KVAPI_RESULT HdChannelPcie::GetFrameInfo(int64_t frame, int& status, int& rxMode, int64_t& startTime,
                                         int64_t& endTime)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    status = 0;
    // Not read from the card: this is the mode last stored by SetRxMode, and the status is
    // reported as 0.
    rxMode = m_RxMode;
    // The HAL takes the frame number as two 32-bit words. Going through unsigned keeps the bit
    // pattern: 0x100000002 is passed as low 2 and high 1, and -1 as two words of -1.
    const auto u = static_cast<uint64_t>(frame);
    return Hal()->FrameQuery21(static_cast<int>(static_cast<uint32_t>(u)), static_cast<int>(static_cast<uint32_t>(u >> 32)),
                               startTime, endTime);
}

KVAPI_RESULT HdChannelPcie::GetPortStatus(KvaPortStatus& status)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return Hal()->GetPortStatus(m_Port - 1, status);
}

// Asks the HAL how many bytes the described piece takes. bytes receives the size rounded up to 32,
// which callers must provide as buffer room; exact, if given, receives the unrounded size that the
// line arithmetic in MoveInPieces needs. Neither is written on failure.
KVAPI_RESULT HdChannelPcie::QuerySize(const FrameBufDmaPars& dma, int& bytes, int* exact)
{
    int size = 0;
    const KVAPI_RESULT r = Hal()->GetTransferSize(dma, size);
    if (KvapiFailed(r))
        return r;
    // A request that succeeds with no size counts as a driver error, so callers may divide by the
    // exact size.
    if (size <= 0)
        return KVAPI_E_DEV_DRIVER;
    if (exact != nullptr)
        *exact = size;
    bytes = RoundUp32(size);
    return KVAPI_OK;
}

KVAPI_RESULT HdChannelPcie::GetRawSize(const KvFrameBufTrParsRaw& pars, int& bytes)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    FrameBufDmaPars dma;
    FillDmaPars(pars, -1, dma);
    return QuerySize(dma, bytes);
}

KVAPI_RESULT HdChannelPcie::GetAncSize(const KvFrameBufTrParsAnc2& pars, int& bytes, int& bytes2)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // Only selection 0 is served, in one buffer, hence the second size is 0. Transfer applies the
    // same limit.
    if (pars.m_AncSel != 0)
        return KVAPI_E_NOT_SUPPORTED;
    bytes2 = 0;
    FrameBufDmaPars dma;
    FillDmaPars(pars, -1, dma);
    return QuerySize(dma, bytes);
}

KVAPI_RESULT HdChannelPcie::GetVideoSize(const KvFrameBufTrParsVideo& pars, int& bytes)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    FrameBufDmaPars dma;
    FillDmaPars(pars, -1, dma);
    return QuerySize(dma, bytes);
}

KVAPI_RESULT HdChannelPcie::Move(bool write, uint8_t* buffer, int& count, const FrameBufDmaPars& dma)
{
    return write ? Hal()->DmaWriteFrame(buffer, count, dma) : Hal()->DmaReadFrame(buffer, count, dma);
}

// One request carries at most 16 MiB. A larger piece is cut into runs of whole lines, each starting
// at a multiple of the size alignment in the buffer, so that the card sees ordinary line-range
// transfers and the caller gets the whole piece; a piece whose lines cannot be told apart by size
// (lines of fractional bytes, scaled or framed areas) is refused before anything moves.
KVAPI_RESULT HdChannelPcie::MoveInPieces(bool write, uint8_t* buffer, int exactBytes, int& count,
                                         const FrameBufDmaPars& dma)
{
    // Start lines below 1 mean the first line, so that the piece offsets below count from a real
    // line number.
    const int first = dma.m_StartLine < 1 ? 1 : dma.m_StartLine;
    FrameBufDmaPars one = dma;
    one.m_StartLine = first;
    one.m_NumLines = 1;
    int lineBytes = 0, rounded = 0;
    KVAPI_RESULT r = QuerySize(one, rounded, &lineBytes);
    // A single line without a size means the piece cannot be cut by lines, which is a limit of
    // this method and not a driver failure.
    if (KvapiFailed(r))
        return r == KVAPI_E_DEV_DRIVER ? KVAPI_E_NOT_SUPPORTED : r;
    if (exactBytes % lineBytes != 0)
        return KVAPI_E_NOT_SUPPORTED;
    const int numLines = exactBytes / lineBytes;
    // A line count of -1 leaves the number open and takes the computed one; an explicit count must
    // agree with it.
    if (dma.m_NumLines != -1 && dma.m_NumLines != numLines)
        return KVAPI_E_NOT_SUPPORTED;
    // Example with a limit of 16777216 bytes and lines of 5400: 3106 lines fit, but only a
    // multiple of 4 lines gives a multiple of 32 bytes, so the loop stops at 3104. A piece of 4000
    // lines then goes out as 3104 and 896. The result is 0 when no aligned run of lines fits into
    // one request.
    int perRequest = kMaxRequestBytes / lineBytes;
    while (perRequest > 0 && (static_cast<int64_t>(perRequest) * lineBytes) % kSizeAlignment != 0)
        --perRequest;
    if (perRequest == 0)
        return KVAPI_E_NOT_SUPPORTED;
    // The pieces' sizes must add up to what the card would move in one request.
    FrameBufDmaPars piece = dma;
    // Dry run over all pieces, so that a mismatch is found before the first byte moves.
    for (int line = 0; line < numLines; line += perRequest) {
        piece.m_StartLine = first + line;
        piece.m_NumLines = std::min(perRequest, numLines - line);
        int exact = 0;
        r = QuerySize(piece, rounded, &exact);
        if (KvapiFailed(r))
            return r;
        if (exact != piece.m_NumLines * lineBytes)
            return KVAPI_E_NOT_SUPPORTED;
    }
    int64_t moved = 0;
    for (int line = 0; line < numLines; line += perRequest) {
        piece.m_StartLine = first + line;
        piece.m_NumLines = std::min(perRequest, numLines - line);
        int n = piece.m_NumLines * lineBytes;
        r = Move(write, buffer + static_cast<int64_t>(line) * lineBytes, n, piece);
        // Pieces already moved stay moved, and count keeps the caller's value.
        if (KvapiFailed(r))
            return r;
        moved += n;
    }
    count = RoundUp32(moved);
    return KVAPI_OK;
}

// The single path of all reads and writes: check the arguments, ask the card for the size, compare
// it with the caller's buffer, then move the data in one request or in pieces. pars.m_BufSize is
// both input and output, carrying the room or size given and returning the rounded size moved.
KVAPI_RESULT HdChannelPcie::Transfer(KvFrameBufTrPars& pars, Kind kind, bool write, int timeoutMs)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // The direction is fixed at construction: an output channel only writes, an input channel only
    // reads.
    if (write != m_Output)
        return KVAPI_E_INTERNAL;
    const bool anc = kind == Kind::Anc;
    // The cast holds because only ReadAnc and WriteAnc pass Kind::Anc, and both take
    // KvFrameBufTrParsAnc2.
    if (anc && static_cast<KvFrameBufTrParsAnc2&>(pars).m_AncSel != 0)
        return KVAPI_E_NOT_SUPPORTED;
    if ((kind == Kind::Raw || kind == Kind::Video || kind == Kind::Mode) && pars.m_pBuf == nullptr)
        return KVAPI_E_INVALID_BUF;

    FrameBufDmaPars dma;
    FillDmaPars(pars, timeoutMs, dma);
    int needed = 0, exact = 0;
    KVAPI_RESULT r = QuerySize(dma, needed, &exact);
    if (KvapiFailed(r))
        return r;

    // A reference into the caller's parameters, so each assignment below is visible to the caller.
    int& count = pars.m_BufSize;
    // A null ANC buffer with size 0 is a size query: it returns the needed bytes and transfers
    // nothing. The other kinds were already refused without a buffer.
    if (anc && pars.m_pBuf == nullptr) {
        if (count != 0)
            return KVAPI_E_INVALID_BUF;
        count = needed;
        return KVAPI_OK;
    }
    const bool callerSize = anc && write && static_cast<KvFrameBufTrParsAnc&>(pars).m_AncMode != 0;
    if (callerSize) {
        // The caller gives the words to send; the card's size is only the limit.
        if (count > needed)
            return KVAPI_E_BUF_TOO_LARGE;
    } else if (count < needed) {
        // ANC and mode transfers get the needed size back for a retry; raw and video callers keep
        // their value and ask GetRawSize or GetVideoSize. The comparison uses the rounded size, so
        // a 1000-byte piece needs a buffer of 1024.
        if (anc || kind == Kind::Mode)
            count = needed;
        return KVAPI_E_BUF_TOO_SMALL;
    }

    const int bytes = callerSize ? count : needed;
    if (bytes > kMaxRequestBytes)
        return MoveInPieces(write, pars.m_pBuf, exact, count, dma);
    int n = bytes;
    r = Move(write, pars.m_pBuf, n, dma);
    if (KvapiFailed(r))
        return r;
    count = RoundUp32(n);
    return KVAPI_OK;
}

KVAPI_RESULT HdChannelPcie::ReadAnc(KvFrameBufTrParsAnc2& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Anc, false, timeoutMs);
}

KVAPI_RESULT HdChannelPcie::WriteAnc(KvFrameBufTrParsAnc2& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Anc, true, timeoutMs);
}

KVAPI_RESULT HdChannelPcie::ReadRaw(KvFrameBufTrParsRaw& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Raw, false, timeoutMs);
}

KVAPI_RESULT HdChannelPcie::WriteRaw(KvFrameBufTrParsRaw& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Raw, true, timeoutMs);
}

KVAPI_RESULT HdChannelPcie::ReadVideo(KvFrameBufTrParsVideo& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Video, false, timeoutMs);
}

KVAPI_RESULT HdChannelPcie::WriteVideo(KvFrameBufTrParsVideo& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Video, true, timeoutMs);
}

KVAPI_RESULT HdChannelPcie::ReadByMode(KvFrameBufTrParsMode& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Mode, false, timeoutMs);
}

KVAPI_RESULT HdChannelPcie::WriteByMode(KvFrameBufTrParsMode& pars, int timeoutMs)
{
    return Transfer(pars, Kind::Mode, true, timeoutMs);
}

// The result of the register request is dropped, so a skip succeeds whenever the channel is
// attached.
KVAPI_RESULT HdChannelPcie::SkipFrame()
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    // The port's own receive register: a skip must not touch the other ports.
    (void)Hal()->ClearRxReg4Bit0();
    return KVAPI_OK;
}

KVAPI_RESULT HdChannelPcie::ResetReceiver()
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    if (m_Port < 1 || m_Port > 4)
        return KVAPI_E_INTERNAL;
    // No HAL of this system offers the receiver-control request.
    return KVAPI_E_NOT_SUPPORTED;
}

KVAPI_RESULT HdChannelPcie::SetIoConfig(IoConfigItem& item)
{
    return SetIoConfigCommon(item);
}

// Only remembers the mode for GetFrameInfo and sends nothing to the card; the frame of -1 names no
// frame at which the change takes effect.
KVAPI_RESULT HdChannelPcie::SetRxMode(int mode, int64_t& frame)
{
    m_RxMode = mode;
    frame = -1;
    return KVAPI_OK;
}

KVAPI_RESULT HdChannelPcie::Start(int frameLo, int frameHi, bool zero, bool multi, int portOffset, int payloadId0,
                                  int payloadId1, bool extra)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return Hal()->FrameCmd24(frameLo, frameHi, zero, multi, portOffset, payloadId0, payloadId1, extra);
}

KVAPI_RESULT HdChannelPcie::SetNextFrame(int a, int b)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return Hal()->FrameCmd20(a, b);
}

KVAPI_RESULT HdChannelPcie::Stop()
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return Hal()->FrameCmd4();
}

KVAPI_RESULT HdChannelPcie::WaitForFrame(int64_t& buffer, int64_t& startTime, int64_t& endTime, int64_t& frameCount,
                                         int& field)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    return Hal()->WaitFrameInterrupt(m_Port - 1, buffer, 100, startTime, endTime, frameCount, field);
}

// Derives the usable range from the HAL's last frame and the number of frame buffers n; it spans n
// - 1 frames. With frame 10 and n = 4 an input may read 8..10 and an output may fill 12..14.
KVAPI_RESULT HdChannelPcie::GetLastFrame(int64_t& first, int64_t& last)
{
    if (m_pPortHal == nullptr)
        return KVAPI_E_NOT_ATTACHED;
    int64_t frame = -1;
    const KVAPI_RESULT r = Hal()->GetLastFrame(m_Port - 1, frame, 100);
    if (KvapiFailed(r))
        return r;
    const int n = GetNumFrameBuffers();
    if (m_Output) {
        first = frame + 2;
        last = frame + n;
    } else {
        first = frame - n + 2;
        last = frame;
    }
    return KVAPI_OK;
}
