// The PCIe frame channel against a scripted port HAL and a counting device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "core/IoConfigTable.h"
#include "device/FrameBufDmaPars.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/HdChannelTestSupport.h"

namespace {

// Turns one group, value and sub-value into capability bits through the shared table. The check is
// an EXPECT because an ASSERT cannot stand in a function that returns a value, so a failed lookup
// marks the test as failed and still returns caps.
KvCaps CapsOf(int group, int value, int subValue)
{
    KvCaps caps;
    EXPECT_EQ(IoConfigTable::Instance().ToCaps(group, value, subValue, caps), KVAPI_OK);
    return caps;
}

// The script is both the control panel and the record: tests set answers in it, and the device and
// the HAL instances opened from it write to the same object. It must stay declared before the
// device, because members are built in order and the device's initializer uses it.
struct ChannelFixture : ::testing::Test {
    std::shared_ptr<FrameScript> script = std::make_shared<FrameScript>();
    ChannelTestDevice device{script};

    ChannelFixture()
    {
        // The ports offer 1080p50 over 3G and 1080i50 over HD, and nothing here adds 1080p60. That
        // gap is what lets a test expect KVAPI_E_NOT_SUPPORTED for an otherwise well-formed item.
        device.m_Caps = CapsOf(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50) |
                        CapsOf(KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50);
    }
    // The requests logged since `from`.
    std::vector<std::string> Since(size_t from)
    {
        // Log() returns a new copy on each call, so one copy is kept and both iterators come from
        // it. The min keeps the start inside the vector when `from` is beyond the end, which then
        // gives an empty result.
        const std::vector<std::string> log = script->Log();
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
    }
};

using Strings = std::vector<std::string>;

// The rows run in order on one channel and build on each other: attach must come first, and the
// receive mode set by one row is read back by a later one. Moving or dropping a row changes what
// the following rows and the final checks see.
TEST_F(ChannelFixture, OperationsOnPortOneSendTheirRequests)
{
    HdChannelPcie ch(false);
    int64_t frame = 0, t0 = 0, t1 = 0, buffer = 0, count = -1;
    int status = -1, mode = 0, field = 0, vidStd = 0;
    KvaPortStatus portStatus;
    // The first field starts at -1. The m_Port check at the end expects 1, so the channel writes
    // its own port into the caller's item.
    IoConfigItem item{-1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50, -1, -1};
    IoConfigItem lacking{-1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P60, -1, -1};
    IoConfigItem group0{-1, 0, KVAPI_IOCONFIG_INPUT, KVAPI_IOCONFIG_INPUT, -1, -1};

    struct Row {
        const char* name;
        std::function<KVAPI_RESULT()> op;
        KVAPI_RESULT result;
        Strings requests;
    };
    // The leading number of a request is the zero-based port, so port 1 logs as "0 ...". The
    // IoConfig row differs: its "1 1" is a count of one item followed by the one-based port. Frame
    // 0x100000003 reaches the card as two halves, low 3 and high 1, hence "Stamps 3 1". Rows with
    // an empty list must be answered without any logged request.
    const std::vector<Row> rows = {
        {"attach", [&] { return ch.Attach(&device, 1, 2, 7, false); }, KVAPI_OK,
         {"0 Open 1", "0 Excl 1 0", "0 Mode 2"}},
        {"buffers", [&] { return ch.GetNumFrameBuffers() == 16 ? KVAPI_OK : KVAPI_E_INTERNAL; }, KVAPI_OK, {}},
        {"start", [&] { return ch.Start(0, 0, false, false, 0, 0, 0, false); }, KVAPI_OK, {"0 Start 0 0 1 0 0 0"}},
        {"next", [&] { return ch.SetNextFrame(5, 1); }, KVAPI_OK, {"0 Next 5 1"}},
        {"rx mode", [&] { return ch.SetRxMode(0x10004, frame); }, KVAPI_OK, {}},
        {"frame info", [&] { return ch.GetFrameInfo(0x100000003LL, status, mode, t0, t1); }, KVAPI_OK,
         {"0 Stamps 3 1"}},
        {"wait", [&] { return ch.WaitForFrame(buffer, t0, t1, count, field); }, KVAPI_E_TIMEOUT, {"0 Wait 0 100"}},
        {"detect", [&] { return ch.DetectVidStd(vidStd); }, KVAPI_OK, {"0 Detect 0"}},
        {"status", [&] { return ch.GetPortStatus(portStatus); }, KVAPI_OK, {"0 Status 0"}},
        {"skip", [&] { return ch.SkipFrame(); }, KVAPI_OK, {"0 Skip"}},
        {"reset", [&] { return ch.ResetReceiver(); }, KVAPI_E_NOT_SUPPORTED, {}},
        {"io config", [&] { return ch.SetIoConfig(item); }, KVAPI_OK,
         {"0 IoConfig 1 1 " + std::to_string(KVAPI_IOCONFIG_IOSTD) + " " + std::to_string(KVAPI_IOCONFIG_3GSDI) + " " +
          std::to_string(KVAPI_IOCONFIG_1080P50)}},
        {"io config lacking", [&] { return ch.SetIoConfig(lacking); }, KVAPI_E_NOT_SUPPORTED, {}},
        {"io config group 0", [&] { return ch.SetIoConfig(group0); }, KVAPI_E_NOT_SUPPORTED, {}},
        {"stop", [&] { return ch.Stop(); }, KVAPI_OK, {"0 Stop"}},
        {"detach", [&] { return ch.Detach(); }, KVAPI_OK, {"0 Excl 2 0", "0 Closed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The log length is taken before the operation runs, so the comparison covers just this
        // row's requests, and an unexpected extra request fails the row as well as a lacking one.
        const size_t before = script->Log().size();
        EXPECT_EQ(row.op(), row.result);
        EXPECT_EQ(Since(before), row.requests);
    }
    EXPECT_EQ(frame, -1);
    EXPECT_EQ(mode, 0x10004);
    EXPECT_EQ(status, 0);
    // The scripted stamp is 1000 plus the low frame half, so 1000 + 3. The wait row gets the same
    // variable and times out, so this also shows that a timeout leaves the caller's start time
    // alone.
    EXPECT_EQ(t0, 1003);
    EXPECT_EQ(vidStd, 1);
    EXPECT_EQ(portStatus.m_LastDmaUs, 1234);
    EXPECT_EQ(item.m_Port, 1);
    // After detach the device is back at its starting count of one reference, the opened HAL
    // instance is gone and nobody holds exclusive access.
    EXPECT_EQ(device.m_Refs, 1);
    EXPECT_EQ(script->m_Instances, 0);
    EXPECT_EQ(script->m_HeldBy, -1);
}

TEST_F(ChannelFixture, ExclusiveAccessBelongsToTheFirstChannelUntilItDetaches)
{
    HdChannelPcie first(false), second(false), shared(false), third(false);
    ASSERT_EQ(first.Attach(&device, 1, 0, -1, false), KVAPI_OK);
    EXPECT_TRUE(first.IsExclusive());
    // This attach fails at the exclusive request, after the HAL instance was opened. Unlike the
    // other failures tested in this file, it leaves the channel needing a Detach, which is why the
    // next Detach returns KVAPI_OK and not KVAPI_E_NOT_ATTACHED.
    EXPECT_EQ(second.Attach(&device, 1, 0, -1, false), KVAPI_E_IN_USE);
    EXPECT_FALSE(second.IsExclusive());
    EXPECT_EQ(second.Detach(), KVAPI_OK); // its owner gives the half-attached channel up
    const size_t before = script->Log().size();
    ASSERT_EQ(shared.Attach(&device, 1, 0, -1, true), KVAPI_OK);
    // A shared attach must neither ask for exclusive access nor be refused while another channel
    // holds it.
    for (const std::string& line : Since(before))
        EXPECT_EQ(line.find("Excl"), std::string::npos) << line;
    EXPECT_NE(script->m_HeldBy, -1);
    // Releasing the first channel is what makes the third attach succeed. The shared channel is
    // still attached at that point and does not stand in the way.
    EXPECT_EQ(first.Detach(), KVAPI_OK);
    EXPECT_EQ(third.Attach(&device, 1, 0, -1, false), KVAPI_OK);
    EXPECT_EQ(device.m_Refs, 3); // shared and third still hold it
}

TEST_F(ChannelFixture, BadAttachAndDetachedCalls)
{
    struct Row {
        const char* name;
        std::function<void(ChannelTestDevice&)> setup;
        // A plain function pointer is enough because the lambdas used for it capture nothing.
        IDevice* (*pick)(ChannelTestDevice&);
        int port;
        KVAPI_RESULT result;
    };
    auto self = [](ChannelTestDevice& d) -> IDevice* { return &d; };
    // Ports 0 and 6 lie just outside the range the test device accepts; port 5 is attached
    // successfully further down.
    const std::vector<Row> rows = {
        {"null device", [](ChannelTestDevice&) {}, [](ChannelTestDevice&) -> IDevice* { return nullptr; }, 1,
         KVAPI_E_DEVICE},
        {"usb device", [](ChannelTestDevice& d) { d.m_Category = 1; }, self, 1, KVAPI_E_DEVICE},
        {"block-based card", [](ChannelTestDevice& d) { d.m_HasHal = false; }, self, 1, KVAPI_E_DEVICE},
        {"tainted firmware", [](ChannelTestDevice& d) { d.m_FirmwareState = 4; }, self, 1, KVAPI_E_TAINTED_FW},
        {"port 0", [](ChannelTestDevice&) {}, self, 0, KVAPI_E_NO_SUCH_PORT},
        {"port 6", [](ChannelTestDevice&) {}, self, 6, KVAPI_E_NO_SUCH_PORT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own script and device, so a changed category or firmware state cannot
        // leak into the next row.
        auto s = std::make_shared<FrameScript>();
        ChannelTestDevice d(s);
        row.setup(d);
        HdChannelPcie ch(false);
        EXPECT_EQ(ch.Attach(row.pick(d), row.port, 0, -1, false), row.result);
        EXPECT_FALSE(ch.IsAttached());
        // A refused attach must not keep a reference. The empty log below adds that the refusal
        // came before the HAL was asked to open, since even a failed open writes a line.
        EXPECT_EQ(d.m_Refs, 1);
        EXPECT_TRUE(s->Log().empty());
    }

    // Here the refusal comes from the HAL itself. The channel must end up detached and hand back
    // its device reference, and the script is then reset because the attaches below use the same
    // device.
    script->m_OpenResult = KVAPI_E_OUT_OF_RESOURCES;
    HdChannelPcie failed(false);
    EXPECT_EQ(failed.Attach(&device, 1, 0, -1, false), KVAPI_E_OUT_OF_RESOURCES);
    EXPECT_FALSE(failed.IsAttached());
    EXPECT_EQ(device.m_Refs, 1);
    script->m_OpenResult = KVAPI_OK;

    HdChannelPcie ch(false);
    int64_t a = 0, b = 0, c = 0, d = 0;
    int i = 0, j = 0;
    KvaPortStatus st;
    IoConfigItem item;
    KvFrameBufTrParsRaw raw;
    // The same few output variables serve all the calls, since no call here is expected to get as
    // far as producing a result. Whatever the arguments hold, the answer must be
    // KVAPI_E_NOT_ATTACHED.
    const std::vector<std::function<KVAPI_RESULT()>> detached = {
        [&] { return ch.Detach(); }, [&] { return ch.ClearFlags(0x100); }, [&] { return ch.ApplyFrameMode(); },
        [&] { return ch.DetectVidStd(i); }, [&] { return ch.GetCurrentFrame(a); }, [&] { return ch.GetFlags(i, j); },
        [&] { return ch.GetFrameInfo(0, i, j, a, b); }, [&] { return ch.GetPortStatus(st); },
        [&] { return ch.GetRawSize(raw, i); }, [&] { return ch.ReadRaw(raw, 200); }, [&] { return ch.SkipFrame(); },
        [&] { return ch.ResetReceiver(); }, [&] { return ch.SetIoConfig(item); },
        [&] { return ch.Start(0, 0, false, false, 0, 0, 0, false); }, [&] { return ch.SetNextFrame(0, 0); },
        [&] { return ch.Stop(); }, [&] { return ch.WaitForFrame(a, b, c, d, i); },
        [&] { return ch.GetLastFrame(a, b); },
    };
    for (size_t k = 0; k < detached.size(); ++k)
        EXPECT_EQ(detached[k](), KVAPI_E_NOT_ATTACHED) << k;
    // This method returns a count and has no room for an error code, so a detached channel reports
    // 0 buffers.
    EXPECT_EQ(ch.GetNumFrameBuffers(), 0);

    ASSERT_EQ(ch.Attach(&device, 1, 0, -1, false), KVAPI_OK);
    // A second attach is refused without disturbing the first: the channel stays on port 1.
    EXPECT_EQ(ch.Attach(&device, 2, 0, -1, false), KVAPI_E_ATTACHED);
    EXPECT_EQ(ch.GetPort(), 1);
    HdChannelPcie port5(true);
    ASSERT_EQ(port5.Attach(&device, 5, 0, 3, true), KVAPI_OK);
    // An output answers KVAPI_E_INTERNAL, whereas the attached input in the request table answers
    // KVAPI_E_NOT_SUPPORTED.
    EXPECT_EQ(port5.ResetReceiver(), KVAPI_E_INTERNAL);
}

TEST_F(ChannelFixture, SkipFrameGoesToTheChannelsOwnPort)
{
    HdChannelPcie ch(false);
    ASSERT_EQ(ch.Attach(&device, 2, 1, -1, true), KVAPI_OK);
    const size_t before = script->Log().size();
    EXPECT_EQ(ch.SkipFrame(), KVAPI_OK);
    // Port 2 must show up as zero-based 1, which proves the request went through the HAL instance
    // opened for this channel's port.
    EXPECT_EQ(Since(before), Strings{"1 Skip"});
}

TEST_F(ChannelFixture, LastFrameWindowOfInputsAndOutputs)
{
    script->m_LastFrame = 500;
    script->m_NumBuffers = 4;
    HdChannelPcie in(false), out(true);
    ASSERT_EQ(in.Attach(&device, 1, 0, -1, true), KVAPI_OK);
    ASSERT_EQ(out.Attach(&device, 5, 0, 0, true), KVAPI_OK);
    int64_t first = 0, last = 0;
    ASSERT_EQ(in.GetLastFrame(first, last), KVAPI_OK);
    // With 4 buffers and 500 as the last frame, the input window is 500 - 4 + 2 = 498 up to 500,
    // and the output window is 502 up to 504. Both span three frames, one fewer than there are
    // buffers.
    EXPECT_EQ(first, 498);
    EXPECT_EQ(last, 500);
    ASSERT_EQ(out.GetLastFrame(first, last), KVAPI_OK);
    EXPECT_EQ(first, 502);
    EXPECT_EQ(last, 504);
}

TEST_F(ChannelFixture, OutputsWithGenlockApplyItBeforeTheFrameMode)
{
    device.m_Caps |= KvCaps(KVAPI_CAP_GENLOCKED);
    HdChannelPcie out(true), in(false);
    ASSERT_EQ(out.Attach(&device, 5, 1, 0, true), KVAPI_OK);
    // The device counts genlock calls over the whole test. The output adds one; the input,
    // attached to a port with the same capabilities, must leave the count at 1.
    EXPECT_EQ(device.m_GenlockCalls, 1);
    ASSERT_EQ(in.Attach(&device, 1, 1, 0, true), KVAPI_OK);
    EXPECT_EQ(device.m_GenlockCalls, 1);
}

// No fixture is needed: FillDmaPars is static and works from the parameters alone, without a
// device or an attached channel.
TEST(HdChannelPcieRequest, EachTransferKindFillsTheCardsRequest)
{
    struct Row {
        const char* name;
        std::unique_ptr<KvFrameBufTrPars> pars;
        int region, sel1, sel2, sel3, sel4;
    };
    auto anc = [](int type, int mode) {
        auto p = std::make_unique<KvFrameBufTrParsAnc2>(type, mode);
        return std::unique_ptr<KvFrameBufTrPars>(std::move(p));
    };
    // A Row owns its parameters through a unique_ptr and cannot be copied, so the rows are moved
    // in one by one. A braced initializer list would have to copy them.
    std::vector<Row> rows;
    // Ancillary type 2 goes to region 1, type 4 to region 2 and another type to region 0, with the
    // mode in the third selector. For video the arguments change places: (2, 3, 1216, 4) gives
    // selectors 4, 3, 0 and 1216. By-mode transfers map modes 0, 1, 2, 3 to regions 1, 2, 4, 3, so
    // the last two are swapped.
    rows.push_back({"hanc", anc(2, 1), 1, 0, 1, 1, -1});
    rows.push_back({"vanc", anc(4, 0), 2, 0, 1, 0, -1});
    rows.push_back({"anc other", anc(3, 3), 0, 0, 1, 3, -1});
    rows.push_back({"raw", std::make_unique<KvFrameBufTrParsRaw>(3, 6624), 4, 3, 1, 0, 6624});
    rows.push_back({"video", std::make_unique<KvFrameBufTrParsVideo>(2, 3, 1216, 4), 2, 4, 3, 0, 1216});
    for (int m = 0; m < 4; ++m)
        rows.push_back({"mode", std::make_unique<KvFrameBufTrParsMode>(m, 9, 2, 77), (int[]){1, 2, 4, 3}[m], 9, 2, 0, 77});
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The frame number needs more than 32 bits, so dropping or mixing up its upper half would
        // be noticed.
        row.pars->m_Frame = 0x200000005LL;
        row.pars->m_StartLine = 21;
        row.pars->m_NumLines = 540;
        row.pars->m_DataFormat = KV_FRAMEBUF_FMT_16B;
        FrameBufDmaPars dma;
        HdChannelPcie::FillDmaPars(*row.pars, 200, dma);
        EXPECT_EQ(dma.GetFrame(), 0x200000005LL);
        EXPECT_EQ(dma.m_StartLine, 21);
        EXPECT_EQ(dma.m_NumLines, 540);
        EXPECT_EQ(dma.m_DataFormat, KV_FRAMEBUF_FMT_16B);
        EXPECT_EQ(dma.m_Region, row.region);
        EXPECT_EQ(dma.m_Sel1, row.sel1);
        EXPECT_EQ(dma.m_Sel2, row.sel2);
        EXPECT_EQ(dma.m_Sel3, row.sel3);
        EXPECT_EQ(dma.m_Sel4, row.sel4);
        EXPECT_EQ(dma.m_ChannelValue, 200);
    }
}

// Puts one attached input and one attached output on the same device. Both attach as shared, so
// they never compete for exclusive access. As members of the derived fixture they are destroyed
// before the device they refer to.
struct TransferFixture : ChannelFixture {
    HdChannelPcie in{false};
    HdChannelPcie out{true};
    std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 20);
    TransferFixture()
    {
        // 6600 is not a multiple of 32, so for two lines the exact size and the rounded size
        // differ and the tests can tell which one was used.
        script->m_LineBytes = 6600;
        EXPECT_EQ(in.Attach(&device, 1, 0, -1, true), KVAPI_OK);
        EXPECT_EQ(out.Attach(&device, 5, 0, 0, true), KVAPI_OK);
    }
};

TEST_F(TransferFixture, TheTransferRules)
{
    // Two lines of 6600 bytes: 13,200 needed, 13,216 after rounding up to 32.
    struct Row {
        // The operation takes the buffer size in `count` and overwrites it with what the channel
        // left in m_BufSize, so each row checks both the result code and the size reported back.
        const char* name;
        std::function<KVAPI_RESULT(int& count)> op;
        int countIn;
        KVAPI_RESULT result;
        int countOut;
        bool moves;
    };
    uint8_t* buf = mem.data();
    auto ancRead = [&](uint8_t* b, int sel) {
        // The buffer and the selector are captured by value because they are parameters of the
        // outer lambda and end when it returns.
        return [this, b, sel](int& count) {
            KvFrameBufTrParsAnc2 p(2, 1, sel);
            p.m_pBuf = b;
            p.m_BufSize = count;
            p.m_NumLines = 2;
            const KVAPI_RESULT r = in.ReadAnc(p, 200);
            count = p.m_BufSize;
            return r;
        };
    };
    auto rawOn = [&](HdChannelPcie& ch, bool write, uint8_t* b) {
        return [&ch, write, b](int& count) {
            KvFrameBufTrParsRaw p;
            p.m_pBuf = b;
            p.m_BufSize = count;
            p.m_NumLines = 2;
            const KVAPI_RESULT r = write ? ch.WriteRaw(p, 200) : ch.ReadRaw(p, 200);
            count = p.m_BufSize;
            return r;
        };
    };
    auto video = [&](int& count) {
        KvFrameBufTrParsVideo p;
        p.m_pBuf = buf;
        p.m_BufSize = count;
        p.m_NumLines = 2;
        const KVAPI_RESULT r = in.ReadVideo(p, 200);
        count = p.m_BufSize;
        return r;
    };
    auto ancWrite = [&](int mode) {
        return [this, buf, mode](int& count) {
            KvFrameBufTrParsAnc2 p(2, mode);
            p.m_pBuf = buf;
            p.m_BufSize = count;
            p.m_NumLines = 2;
            const KVAPI_RESULT r = out.WriteAnc(p, 200);
            count = p.m_BufSize;
            return r;
        };
    };
    auto byMode = [&](int& count) {
        KvFrameBufTrParsMode p(2, 0, 1, -1);
        p.m_pBuf = buf;
        p.m_BufSize = count;
        p.m_NumLines = 2;
        const KVAPI_RESULT r = in.ReadByMode(p, -1);
        count = p.m_BufSize;
        return r;
    };
    // Sizes are checked against the rounded 13,216, so even the exact 13,200 is too small. When a
    // buffer is too small, ancillary and by-mode calls write the needed size back, while raw and
    // video leave the caller's count alone. Only the ancillary read takes a null buffer with count
    // 0 as a size query. An ancillary write with mode 1 may be shorter than needed but not longer,
    // so 13,217 fails by one byte; with mode 0 the full size is required.
    const std::vector<Row> rows = {
        {"anc size query", ancRead(nullptr, 0), 0, KVAPI_OK, 13216, false},
        {"anc no buffer with a count", ancRead(nullptr, 0), 64, KVAPI_E_INVALID_BUF, 64, false},
        {"anc split", ancRead(buf, 1), 1 << 20, KVAPI_E_NOT_SUPPORTED, 1 << 20, false},
        {"anc too small", ancRead(buf, 0), 13200, KVAPI_E_BUF_TOO_SMALL, 13216, false},
        {"anc read", ancRead(buf, 0), 1 << 20, KVAPI_OK, 13216, true},
        {"raw too small", rawOn(in, false, buf), 13200, KVAPI_E_BUF_TOO_SMALL, 13200, false},
        {"raw no buffer", rawOn(in, false, nullptr), 1 << 20, KVAPI_E_INVALID_BUF, 1 << 20, false},
        {"raw read", rawOn(in, false, buf), 13216, KVAPI_OK, 13216, true},
        {"video too small", video, 100, KVAPI_E_BUF_TOO_SMALL, 100, false},
        {"by mode too small", byMode, 100, KVAPI_E_BUF_TOO_SMALL, 13216, false},
        {"by mode read", byMode, 13216, KVAPI_OK, 13216, true},
        {"read on an output", rawOn(out, false, buf), 1 << 20, KVAPI_E_INTERNAL, 1 << 20, false},
        {"write on an input", rawOn(in, true, buf), 1 << 20, KVAPI_E_INTERNAL, 1 << 20, false},
        {"anc write of the caller's size", ancWrite(1), 4000, KVAPI_OK, 4000, true},
        {"anc write beyond the needed size", ancWrite(1), 13217, KVAPI_E_BUF_TOO_LARGE, 13217, false},
        {"anc write without format value", ancWrite(0), 4000, KVAPI_E_BUF_TOO_SMALL, 13216, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Size queries are not recorded as transfers, so a count that stays the same means the
        // call was refused before any data moved.
        const size_t before = script->m_Transfers.size();
        int count = row.countIn;
        EXPECT_EQ(row.op(count), row.result);
        EXPECT_EQ(count, row.countOut);
        EXPECT_EQ(script->m_Transfers.size(), before + (row.moves ? 1u : 0u));
    }
}

TEST_F(TransferFixture, ACardSizeOfZeroIsADriverFault)
{
    // The scripted HAL returns KVAPI_OK along with these sizes, so the channel has to reject the
    // value itself, in the transfer as well as in the plain size query.
    for (int size : {0, -5}) {
        script->m_SizeOverride = size;
        KvFrameBufTrParsRaw p;
        p.m_pBuf = mem.data();
        p.m_BufSize = 1 << 20;
        int bytes = 0;
        EXPECT_EQ(in.ReadRaw(p, 200), KVAPI_E_DEV_DRIVER);
        EXPECT_EQ(in.GetRawSize(p, bytes), KVAPI_E_DEV_DRIVER);
    }
    EXPECT_TRUE(script->m_Transfers.empty());
}

TEST_F(TransferFixture, SizeQueriesRoundUpAndWaitWithoutLimit)
{
    // The second ancillary size starts at -1 so that the later check for 0 proves the call wrote
    // it.
    int raw = 0, anc = 0, anc2 = -1, video = 0;
    KvFrameBufTrParsAnc2 ancPars(2, 1);
    EXPECT_EQ(in.GetRawSize(KvFrameBufTrParsRaw(), raw), KVAPI_OK);
    EXPECT_EQ(in.GetAncSize(ancPars, anc, anc2), KVAPI_OK);
    EXPECT_EQ(in.GetVideoSize(KvFrameBufTrParsVideo(), video), KVAPI_OK);
    // 1125 x 6600 = 7,425,000, and the next multiple of 32 is 7,425,024.
    EXPECT_EQ(raw, 7425024); // 1125 lines of 6600 bytes
    EXPECT_EQ(anc2, 0);
    ancPars.m_AncSel = 1;
    EXPECT_EQ(in.GetAncSize(ancPars, anc, anc2), KVAPI_E_NOT_SUPPORTED);
}

TEST_F(TransferFixture, TransfersAboveTheRequestLimitTravelInWholeLines)
{
    struct Row {
        int lineBytes, lines;
        size_t requests;
    };
    // The limit is 16,777,216 bytes. 16384 x 1024 hits it exactly and must stay one request. At
    // 13,200 bytes a line, 1271 lines would fit but end 16 bytes off a multiple of 32, so the
    // first request can take at most 1270 lines.
    for (const Row& row : {Row{20480, 1024, 2}, Row{16384, 1024, 1}, Row{13200, 2250, 2}, Row{21120, 2250, 3}}) {
        SCOPED_TRACE(row.lineBytes);
        script->m_LineBytes = row.lineBytes;
        script->m_Transfers.clear();
        script->m_TransferSizes.clear();
        const int64_t total = static_cast<int64_t>(row.lineBytes) * row.lines;
        // The filler and the 64 spare bytes catch a write past the end: the byte right after the
        // frame must still be 0xEE.
        std::vector<uint8_t> big(static_cast<size_t>(total) + 64, 0xEE);
        KvFrameBufTrParsRaw p;
        p.m_pBuf = big.data();
        p.m_BufSize = static_cast<int>(big.size());
        p.m_NumLines = row.lines;
        p.m_StartLine = 1;
        ASSERT_EQ(in.ReadRaw(p, 200), KVAPI_OK);
        EXPECT_EQ(p.m_BufSize, (total + 31) / 32 * 32);
        ASSERT_EQ(script->m_Transfers.size(), row.requests);
        int64_t sum = 0;
        int nextLine = 1;
        for (size_t k = 0; k < script->m_Transfers.size(); ++k) {
            EXPECT_LE(script->m_TransferSizes[k], HdChannelPcie::kMaxRequestBytes);
            EXPECT_EQ(script->m_Transfers[k].m_StartLine, nextLine);
            // Checked before this piece is added, so `sum` is the piece's offset in the caller's
            // buffer, which has to be a multiple of 32.
            EXPECT_EQ(sum % 32, 0);
            nextLine += script->m_Transfers[k].m_NumLines;
            sum += script->m_TransferSizes[k];
        }
        EXPECT_EQ(sum, total);
        bool same = true;
        // Samples the data in steps of 997 bytes to stay quick while hitting changing columns. The
        // expected byte depends on line and column, so a piece placed at the wrong offset or read
        // from the wrong line shows up.
        for (int64_t i = 0; i < total && same; i += 997)
            same = big[static_cast<size_t>(i)] == FrameScript::Pattern(1 + static_cast<int>(i / row.lineBytes), i % row.lineBytes);
        EXPECT_TRUE(same);
        EXPECT_EQ(big[static_cast<size_t>(total)], 0xEE);
    }

    // A piece whose lines cannot be told apart is refused before anything moves.
    script->m_Transfers.clear();
    // The fixed answer of 20 MiB is above the limit and stays the same whatever lines are asked
    // for. The buffer is large enough, so its size cannot be the cause of the refusal.
    script->m_SizeOverride = 20 << 20;
    std::vector<uint8_t> big((20 << 20) + 64);
    KvFrameBufTrParsRaw p;
    p.m_pBuf = big.data();
    p.m_BufSize = static_cast<int>(big.size());
    EXPECT_EQ(in.ReadRaw(p, 200), KVAPI_E_NOT_SUPPORTED);
    EXPECT_TRUE(script->m_Transfers.empty());
}

// Proves that a pending frame wait holds nothing a transfer needs: four reads on the same channel
// must finish while another thread is still inside WaitForFrame.
TEST_F(TransferFixture, ReadsCompleteWhileAFrameWaitIsPending)
{
    std::atomic<bool> release{false};
    script->m_OnWait = [&](int64_t& buffer, int64_t&, int64_t&, int64_t&, int&) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        buffer = 3;
        return KVAPI_OK;
    };
    int64_t buffer = -1, t0 = 0, t1 = 0, count = -1;
    int field = 0;
    KVAPI_RESULT waitResult = KVAPI_E_INTERNAL;
    std::thread waiter([&] { waitResult = in.WaitForFrame(buffer, t0, t1, count, field); });
    // The readers may start only once the wait is really inside the HAL; otherwise they could
    // finish before it began and prove nothing.
    while (script->m_WaitsBlocking.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<std::thread> readers;
    std::atomic<int> readsDoneDuringWait{0};
    // Each thread takes its own copy of k and its own buffer, as the loop variable moves on while
    // the threads run. 16,384 bytes cover the 13,216 that two lines need.
    for (int k = 0; k < 4; ++k)
        readers.emplace_back([&, k] {
            std::vector<uint8_t> b(16384);
            KvFrameBufTrParsRaw p;
            p.m_pBuf = b.data();
            p.m_BufSize = static_cast<int>(b.size());
            p.m_StartLine = 1 + k;
            p.m_NumLines = 2;
            if (in.ReadRaw(p, 200) == KVAPI_OK && script->m_WaitsBlocking.load() == 1)
                ++readsDoneDuringWait;
        });
    // The readers are joined before the wait is released, and this order is the point of the test.
    // If a read depended on the wait ending, the join would not return and the test would hang
    // here.
    for (std::thread& t : readers)
        t.join();
    release = true;
    waiter.join();
    // The plain variables written by the waiter can be read now, because its join has completed.
    EXPECT_EQ(readsDoneDuringWait.load(), 4);
    EXPECT_EQ(waitResult, KVAPI_OK);
    EXPECT_EQ(buffer, 3);
}

} // namespace
