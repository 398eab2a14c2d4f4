// The input's DMA list against the simulated card: which transfers the rows of an input lead to, in
// which format and mode, and the sizes the card answers for them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <kvapi/KvCaps.h>
#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "KvaFrameTestSupport.h"
#include "MxGraphTestSupport.h"
#include "device/IDevice.h"
#include "device/ScanKvaDevices.h"
#include "frame/MxDataBuf.h"
#include "frame/MxRowConfig.h"
#include "hw/SimHardware.h"
#include "matrix/HdChannelPcie.h"
#include "matrix/MxActionDma.h"
#include "matrix/MxControlState.h"
#include "matrix/MxDmaData.h"
#include "matrix/MxFrameImpl.h"
#include "matrix/MxInputGraph.h"
#include "video/MxVidStdPropsSdi.h"
#include "startup/KvProcessTables.h"

using namespace Hlm1_0;

namespace {

// The card's channel, answering for another model and device value where a row asks for one.
class ModelChannel : public HdChannelPcie
{
public:
    ModelChannel() : HdChannelPcie(false) {}
    // Build calls this for each row, so a row does not inherit the model and value of the one
    // before it.
    void SetModel(int type, int value)
    {
        m_TypeNumber = type;
        m_SubType = value;
    }
    void SetCaps(const KvCaps& caps) { m_Caps = caps; }
    // A size query that fails (failResult set) or answers `bytes` for transfers of this kind.
    KVAPI_RESULT GetVideoSize(const KvFrameBufTrParsVideo& pars, int& bytes) override
    {
        return Answer(KV_FRAMEBUF_TR_VIDEO, bytes, [&] { return HdChannelPcie::GetVideoSize(pars, bytes); });
    }
    KVAPI_RESULT GetAncSize(const KvFrameBufTrParsAnc2& pars, int& bytes, int& bytes2) override
    {
        return Answer(KV_FRAMEBUF_TR_ANC2, bytes, [&] { return HdChannelPcie::GetAncSize(pars, bytes, bytes2); });
    }
    // Compared with the transfer kind inside Answer. With the default of -1 the size queries go on
    // to the base class, which is what the tests with pinned sizes rely on.
    int m_FaultKind = -1;
    KVAPI_RESULT m_FaultResult = KVAPI_OK;
    int m_FaultBytes = 0;

private:
    // Shared by both overrides. `real` is run only when the kind is not the faulted one, so under
    // a fault the base class is not asked at all. The lambdas capture `bytes` by reference, so
    // either path writes the caller's variable. For ANC the second size is left as the caller set
    // it.
    template <typename Fn>
    KVAPI_RESULT Answer(int kind, int& bytes, Fn real)
    {
        if (kind != m_FaultKind)
            return real();
        bytes = m_FaultBytes;
        return m_FaultResult;
    }
};

// One flat record for the three transfer kinds; fields that a kind does not have stay 0. A new
// field has to be filled in Describe and printed in Text as well, since the table compares the
// texts and would otherwise not notice a difference.
struct Expected
{
    int m_Port;
    int m_TrKind;
    int m_First;
    int m_Count;
    int m_DataFormat;
    int m_Mode;    // video format, raw mode or ANC mode
    int m_Scaling; // video only
    // -1 where the row asks for no line alignment. With alignment 8 it is the bytes of a line:
    // 1920 pixels in 10-bit 4:2:2 take 1920 * 20 / 8 = 4800, while 1800 bytes on SD are rounded up
    // to 1824, the next multiple of 32.
    int m_Stride;  // video and raw
    int m_Size;    // the card's answer; 0 where the row does not pin it
};

using RowSetup = std::function<void(KvMxRowConfig&)>;

struct DmaRow
{
    const char* m_Name;
    int m_VidStd;
    int m_LinkStd;
    std::vector<RowSetup> m_Rows;
    bool m_Kind1;
    int m_Model;
    int m_Value;
    // Compared by index, so the order counts: the picture transfers come first, then the ANC ones.
    // On quad links the pictures of all four ports precede the ANC of port 0.
    std::vector<Expected> m_Actions;
};

constexpr int V = KV_FRAMEBUF_TR_VIDEO;
constexpr int R = KV_FRAMEBUF_TR_RAW;
constexpr int A = KV_FRAMEBUF_TR_ANC2;

// Gives both fields the same first line and count, so on interlaced standards the numbers are per
// field. A count of -1 runs to the end of the picture, which is 540 lines in each field of
// 1080i50.
RowSetup Video(int format, int first, int count, int align = -1, int scaling = 1)
{
    // The captures are copies because the function object outlives this call: it is stored in a
    // table and run later by Build.
    return [=](KvMxRowConfig& c) {
        c.m_VideoEnable = true;
        c.m_PixelFormat = format;
        c.m_StartLine1 = c.m_StartLine2 = first;
        c.m_NumLines1 = c.m_NumLines2 = count;
        c.m_LineAlignment = align;
        c.m_Scaling = scaling;
    };
}
RowSetup Raw(int format, int first, int count, int align = -1)
{
    return [=](KvMxRowConfig& c) {
        c.m_RawMode = true;
        c.m_RawSymbolFormat = format;
        c.m_RawStartLine = first;
        c.m_RawNumLines = count;
        c.m_RawLineAlignment = align;
    };
}
void AncAndAudio(KvMxRowConfig& c)
{
    c.m_AncEnable = true;
    c.m_Anc.m_Packets.m_Enable = true;
    c.m_AudioEnable = true;
}
// Asks for line data only and leaves the video fields alone. On 625i50 this alone still leads to
// video transfers, two lines from 23 and two from 336. It can also be applied on top of a video
// row.
void Wss(KvMxRowConfig& c)
{
    c.m_AncEnable = true;
    c.m_Anc.m_LineData625.m_Enable = true;
}

// The VANC before and after each field's picture and the HANC of the frame, as 1080i50 has them.
std::vector<Expected> Anc1080i50(int port)
{
    // A VANC line takes 1920 pixels * 2 samples * 2 bytes = 7680 bytes, so 20 lines give 153600.
    // The HANC takes 2880 bytes per line over 1125 lines, 3240000 in all. The four VANC ranges and
    // the pictures at 21..560 and 584..1123 together cover the frame without gap or overlap.
    return {{port, A, 1, 20, 0x80, 0, 0, 0, 153600},  {port, A, 561, 3, 0x80, 0, 0, 0, 23040},
            {port, A, 564, 20, 0x80, 0, 0, 0, 153600}, {port, A, 1124, 2, 0x80, 0, 0, 0, 15360},
            {port, A, 1, 1125, 0x80, 1, 0, 0, 3240000}};
}

std::vector<Expected> Join(std::vector<Expected> a, const std::vector<Expected>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MxInputDmaListTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { KvapiInitProcessTables(); }
    void SetUp() override
    {
        m_Card = TestInstallSteppedCard();
        ASSERT_NE(m_Card, nullptr);
        int count = 0, typeCounter = 0;
        // The device is picked by the serial number of the simulated card's default fixture. The
        // scan hands back a reference in m_Dev, which TearDown releases.
        ASSERT_EQ(ScanKvaDevices(1, 0, 0, count, nullptr, &m_Dev, -1, -1, -1, 0, typeCounter,
                                 SimKvaDefaultFixture(0).m_Serial, false),
                  KVAPI_OK);
        ASSERT_NE(m_Dev, nullptr);
        ASSERT_EQ(m_Channel.Attach(m_Dev, 1, 0, -1, false), KVAPI_OK);
    }
    void TearDown() override
    {
        // The channel has to let go of the device first; otherwise the Release below would not be
        // the last one and would not return 0.
        m_Channel.Detach();
        // TearDown also runs when an ASSERT has ended SetUp early, and then there may be no
        // device.
        if (m_Dev != nullptr)
        {
            EXPECT_EQ(m_Dev->Release(), 0);
        }
        SimHardware::RemoveAll();
    }

    // The DMA list of the rows on a frame of the standard, sized by a port set to receive it (a
    // 2160-line input's links are 3G 1080p50).
    void Build(const DmaRow& row, MxFrameImpl& frame, MxDmaData& dma)
    {
        const struct
        {
            int m_VidStd, m_IoStd, m_IoSubStd;
        } ports[] = {{KVAPI_VIDSTD_1080P50, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50},
                     {KVAPI_VIDSTD_2160P50, KVAPI_IOCONFIG_3GSDI, KVAPI_IOCONFIG_1080P50},
                     {KVAPI_VIDSTD_720P50, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_720P50},
                     {KVAPI_VIDSTD_625I50, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_625I50},
                     {KVAPI_VIDSTD_525I59_94, KVAPI_IOCONFIG_SDI, KVAPI_IOCONFIG_525I59_94}};
        // The branch below is skipped for 1080i50, so nothing here puts the port back after a row
        // of another standard. In the large table the 1080i50 rows with pinned ANC or picture
        // sizes therefore stand before the first row that switches the port; keep that order when
        // adding rows.
        for (const auto& p : ports)
            if (p.m_VidStd == row.m_VidStd && row.m_VidStd != KVAPI_VIDSTD_1080I50) // the port starts on 1080i50
            {
                IoConfigItem io{-1, KVAPI_IOCONFIG_IOSTD, p.m_IoStd, p.m_IoSubStd, -1, -1};
                // A failing ASSERT leaves only Build, not the test. The caller then goes on with
                // an empty list, which is why the tests check the number of actions before they
                // index into it.
                ASSERT_EQ(m_Channel.SetIoConfig(io), KVAPI_OK);
            }
        m_Channel.SetModel(row.m_Model, row.m_Value);
        std::vector<MxRowConfig*> configs;
        for (const RowSetup& setup : row.m_Rows)
        {
            KvMxRowConfig c;
            // Set before the setup runs, so that a setup can clear it again, as the disabled row
            // of the table does.
            c.m_Enable = true;
            setup(c);
            configs.push_back(MxRowConfig::Create(c));
        }
        MxInputGraph graph(m_Channel, 1);
        // Sizes are asked from m_Channel while the list is built, so the port, the model and any
        // fault must be set before this call.
        graph.BuildDmaActions(frame, configs, dma, row.m_Kind1);
        // Gives back the references obtained from Create, now that the list has been built.
        for (MxRowConfig* c : configs)
            c->Release();
    }

    std::shared_ptr<SimKvaDriver> m_Card;
    IDevice* m_Dev = nullptr;
    ModelChannel m_Channel;
};

// The transfer's fields in the order of Expected, and the size the card answers for it.
Expected Describe(HdChannel& ch, const MxActionDma& a)
{
    const KvFrameBufTrPars* p = a.GetTransferPars();
    Expected e{a.m_PortIndex, p->m_Kind, p->m_StartLine, p->m_NumLines, p->m_DataFormat, 0, 0, 0, 0};
    // The kind decides which derived type the parameters have, so each cast is only valid within
    // its own branch. Anything that is neither video nor raw is taken as ANC.
    if (p->m_Kind == V)
    {
        const auto& v = static_cast<const KvFrameBufTrParsVideo&>(*p);
        e.m_Mode = v.m_VideoFormat;
        e.m_Scaling = v.m_Scaling;
        e.m_Stride = v.m_Stride;
        // The result code is not looked at. m_Size starts at 0, so a query that writes nothing
        // fails the table's check for a size above 0.
        ch.GetVideoSize(v, e.m_Size);
    }
    else if (p->m_Kind == R)
    {
        const auto& r = static_cast<const KvFrameBufTrParsRaw&>(*p);
        e.m_Mode = r.m_RawMode;
        e.m_Stride = r.m_Stride;
        ch.GetRawSize(r, e.m_Size);
    }
    else
    {
        const auto& n = static_cast<const KvFrameBufTrParsAnc2&>(*p);
        e.m_Mode = n.m_AncMode;
        int second = 0;
        ch.GetAncSize(n, e.m_Size, second);
        // An ANC transfer can have two sizes, and the buffer must hold both. The second counts
        // only when it is positive, so a negative answer does not reduce the total.
        e.m_Size += std::max(second, 0);
    }
    return e;
}

// Comparing one text per transfer makes a mismatch print all fields of both sides at once, which
// shows whether a range, a format or a size is off.
std::string Text(const Expected& e)
{
    return "port " + std::to_string(e.m_Port) + " kind " + std::to_string(e.m_TrKind) + " lines " +
           std::to_string(e.m_First) + "+" + std::to_string(e.m_Count) + " fmt " + std::to_string(e.m_DataFormat) +
           " mode " + std::to_string(e.m_Mode) + " scaling " + std::to_string(e.m_Scaling) + " stride " +
           std::to_string(e.m_Stride) + " size " + std::to_string(e.m_Size);
}

TEST_F(MxInputDmaListTest, TransfersOfTheRowsAsOneTable)
{
    const std::vector<DmaRow> table = {
        {"analyser row on 1080i50", KVAPI_VIDSTD_1080I50, -1, {Video(1, 1, -1, 8), AncAndAudio}, false, 2100, 0,
         Join({{0, V, 21, 540, 0x40, 0, 1, 4800, 2592000}, {0, V, 584, 540, 0x40, 0, 1, 4800, 2592000}},
              Anc1080i50(0))},
        {"lines 10..20 in format 9", KVAPI_VIDSTD_1080I50, -1, {Video(9, 10, 11)}, false, 2100, 0,
         {{0, V, 30, 11, 0x20, 0, 1, -1, 0}, {0, V, 593, 11, 0x20, 0, 1, -1, 0}}},
        {"lines 10..20 in format 9, kind 1", KVAPI_VIDSTD_1080I50, -1, {Video(9, 10, 11)}, true, 2100, 0,
         Join({{0, V, 21, 540, 0x40, 0, 1, -1, 0}, {0, V, 584, 540, 0x40, 0, 1, -1, 0}}, Anc1080i50(0))},
        {"WSS without video on 625i50", KVAPI_VIDSTD_625I50, -1, {Wss}, false, 2100, 0,
         {{0, V, 23, 2, 0x20, 1, 1, -1, 0}, {0, V, 336, 2, 0x20, 1, 1, -1, 0}}},
        {"2160p50 square division, lines 1..2160", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE,
         {Video(1, 1, 2160)}, false, 2100, 0,
         {{0, V, 42, 1080, 0x40, 0, 1, -1, 0}, {1, V, 42, 1080, 0x40, 0, 1, -1, 0},
          {2, V, 42, 1080, 0x40, 0, 1, -1, 0}, {3, V, 42, 1080, 0x40, 0, 1, -1, 0}}},
        {"2160p50 square division, lines 1000..1199", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE,
         {Video(1, 1000, 200)}, false, 2100, 0,
         {{0, V, 1041, 81, 0x40, 0, 1, -1, 0}, {1, V, 1041, 81, 0x40, 0, 1, -1, 0},
          {2, V, 42, 119, 0x40, 0, 1, -1, 0}, {3, V, 42, 119, 0x40, 0, 1, -1, 0}}},
        {"2160p50 square division, top quadrants only", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE,
         {Video(1, 1, 100)}, false, 2100, 0,
         {{0, V, 42, 100, 0x40, 0, 1, -1, 0}, {1, V, 42, 100, 0x40, 0, 1, -1, 0}}},
        {"2160p50 two-sample interleave, lines 11..110", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI,
         {Video(1, 11, 100)}, false, 2100, 0,
         {{0, V, 47, 50, 0x40, 0, 1, -1, 0}, {1, V, 47, 50, 0x40, 0, 1, -1, 0},
          {2, V, 47, 50, 0x40, 0, 1, -1, 0}, {3, V, 47, 50, 0x40, 0, 1, -1, 0}}},
        {"3G links and format 2 on 2160p50", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, {Video(2, 1, 2160)},
         false, 2100, 0,
         {{0, V, 42, 1080, 0x40, 0, 1, -1, 0}, {1, V, 42, 1080, 0x40, 0, 1, -1, 0},
          {2, V, 42, 1080, 0x40, 0, 1, -1, 0}, {3, V, 42, 1080, 0x40, 0, 1, -1, 0}}},
        {"raw, kind 1", KVAPI_VIDSTD_1080I50, -1, {Raw(2, 100, 101)}, true, 2100, 0,
         {{0, R, 1, 1125, 0x40, 0, 0, -1, 0}}},
        {"raw beside video takes the whole frame", KVAPI_VIDSTD_1080I50, -1, {Raw(2, 100, 101), Video(1, 1, -1)},
         false, 2100, 0, {{0, R, 1, 1125, 0x40, 0, 0, -1, 0}}},
        {"raw lines on their own", KVAPI_VIDSTD_1080I50, -1, {Raw(2, 100, 101)}, false, 2100, 0,
         {{0, R, 100, 101, 0x80, 0, 0, -1, 0}}},
        {"raw over two-sample interleave links", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, {Raw(1, 1, -1)},
         false, 2100, 0,
         {{0, R, 1, 1125, 0x40, 0, 0, -1, 0}, {1, R, 1, 1125, 0x40, 0, 0, -1, 0},
          {2, R, 1, 1125, 0x40, 0, 0, -1, 0}, {3, R, 1, 1125, 0x40, 0, 0, -1, 0}}},
        {"two rows merge into one range", KVAPI_VIDSTD_1080I50, -1, {Video(1, 10, 11), Video(1, 100, 1)}, false,
         2100, 0, {{0, V, 30, 91, 0x40, 0, 1, -1, 0}, {0, V, 593, 91, 0x40, 0, 1, -1, 0}}},
        {"half scaling kept on the card", KVAPI_VIDSTD_1080I50, -1, {Video(1, 1, -1, -1, 2)}, false, 2100, 0,
         {{0, V, 21, 540, 0x40, 0, 2, -1, 0}, {0, V, 584, 540, 0x40, 0, 2, -1, 0}}},
        {"quarter scaling kept on 2995 value 2", KVAPI_VIDSTD_1080I50, -1, {Video(1, 1, -1, -1, 3)}, false, 2995, 2,
         {{0, V, 21, 540, 0x40, 0, 3, -1, 0}, {0, V, 584, 540, 0x40, 0, 3, -1, 0}}},
        {"scaling reset on 2995 value 1", KVAPI_VIDSTD_1080I50, -1, {Video(1, 1, -1, -1, 3)}, false, 2995, 1,
         {{0, V, 21, 540, 0x40, 0, 1, -1, 0}, {0, V, 584, 540, 0x40, 0, 1, -1, 0}}},
        // The analyser's row on the other standards it meets: one field on progressive inputs, the
        // HANC of a 3G standard in packed 10-bit words, SD lines of 720 pixels (1800 bytes, aligned
        // to 32 as the row resolves alignment 8).
        {"analyser row on 1080p50", KVAPI_VIDSTD_1080P50, -1, {Video(1, 1, -1, 8), AncAndAudio}, false, 2100, 0,
         {{0, V, 42, 1080, 0x40, 0, 1, 4800, 5184000},
          {0, A, 1, 41, 0x80, 0, 0, 0, 314880},
          {0, A, 1122, 4, 0x80, 0, 0, 0, 30720},
          {0, A, 1, 1125, 0x40, 1, 0, 0, 0}}},
        {"analyser row on 720p50", KVAPI_VIDSTD_720P50, -1, {Video(1, 1, -1, 8), AncAndAudio}, false, 2100, 0,
         {{0, V, 26, 720, 0x40, 0, 1, 3200, 2304000},
          {0, A, 1, 25, 0x80, 0, 0, 0, 128000},
          {0, A, 746, 5, 0x80, 0, 0, 0, 25600},
          {0, A, 1, 750, 0x80, 1, 0, 0, 2100000}}},
        {"analyser row on 625i50", KVAPI_VIDSTD_625I50, -1, {Video(1, 1, -1, 8), AncAndAudio}, false, 2100, 0,
         {{0, V, 23, 288, 0x40, 0, 1, 1824, 525312},
          {0, V, 336, 288, 0x40, 0, 1, 1824, 525312},
          {0, A, 1, 22, 0x80, 0, 0, 0, 63360},
          {0, A, 311, 2, 0x80, 0, 0, 0, 5760},
          {0, A, 313, 23, 0x80, 0, 0, 0, 66240},
          {0, A, 624, 2, 0x80, 0, 0, 0, 5760},
          {0, A, 1, 625, 0x80, 1, 0, 0, 360000}}},
        {"analyser row on 2160p50 interleave", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI,
         {Video(1, 1, -1, 8), AncAndAudio}, false, 2100, 0,
         {{0, V, 42, 1080, 0x40, 0, 1, -1, 0},   {1, V, 42, 1080, 0x40, 0, 1, -1, 0},
          {2, V, 42, 1080, 0x40, 0, 1, -1, 0},   {3, V, 42, 1080, 0x40, 0, 1, -1, 0},
          {0, A, 1, 41, 0x80, 0, 0, 0, 314880}, {0, A, 1122, 4, 0x80, 0, 0, 0, 30720},
          {0, A, 1, 1125, 0x40, 1, 0, 0, 0},    {1, A, 1, 41, 0x80, 0, 0, 0, 314880},
          {1, A, 1122, 4, 0x80, 0, 0, 0, 30720}, {1, A, 1, 1125, 0x40, 1, 0, 0, 0},
          {2, A, 1, 41, 0x80, 0, 0, 0, 314880}, {2, A, 1122, 4, 0x80, 0, 0, 0, 30720},
          {2, A, 1, 1125, 0x40, 1, 0, 0, 0},    {3, A, 1, 41, 0x80, 0, 0, 0, 314880},
          {3, A, 1122, 4, 0x80, 0, 0, 0, 30720}, {3, A, 1, 1125, 0x40, 1, 0, 0, 0}}},
        {"analyser row on 1080p50, kind 1", KVAPI_VIDSTD_1080P50, -1, {Video(1, 1, -1, 8), AncAndAudio}, true, 2100,
         0,
         {{0, V, 42, 1080, 0x40, 0, 1, 4800, 5184000},
          {0, A, 1, 41, 0x80, 0, 0, 0, 314880},
          {0, A, 1122, 4, 0x80, 0, 0, 0, 30720},
          {0, A, 1, 1125, 0x40, 1, 0, 0, 0}}},
        // An odd first line and count: (12 + 1) / 2 and 101 / 2 on each link.
        {"2160p50 two-sample interleave, lines 12..112", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI,
         {Video(1, 12, 101)}, false, 2100, 0,
         {{0, V, 47, 50, 0x40, 0, 1, -1, 0}, {1, V, 47, 50, 0x40, 0, 1, -1, 0},
          {2, V, 47, 50, 0x40, 0, 1, -1, 0}, {3, V, 47, 50, 0x40, 0, 1, -1, 0}}},
        {"disabled rows build nothing", KVAPI_VIDSTD_1080I50, -1, {[](KvMxRowConfig& c) { c.m_Enable = false; }},
         false, 2100, 0, {}},
    };
    for (const DmaRow& row : table)
    {
        SCOPED_TRACE(row.m_Name);
        MxFrameImpl frame(nullptr, 0, row.m_VidStd, row.m_LinkStd);
        // Reference counted and therefore on the heap; the Release at the end of the loop body
        // drops this reference. It was given the address of the local frame, so it must be
        // released before the frame goes out of scope.
        auto* dma = new MxDmaData(&frame);
        Build(row, frame, *dma);
        ASSERT_EQ(dma->GetActions().size(), row.m_Actions.size());
        for (size_t i = 0; i < row.m_Actions.size(); ++i)
        {
            const MxActionDma& a = *dma->GetActions()[i];
            Expected got = Describe(m_Channel, a);
            Expected want = row.m_Actions[i];
            // A size of 0 means the row does not pin it. Copying the card's answer makes that part
            // of the texts equal, and the checks below still require it to be positive and to fit
            // the buffer.
            if (want.m_Size == 0)
                want.m_Size = got.m_Size;
            EXPECT_EQ(Text(got), Text(want)) << "action " << i;
            // Every buffer is laid out for at least what the card moves.
            ASSERT_NE(a.GetDataBuf(), nullptr);
            EXPECT_EQ(a.GetDataBuf()->GetState(), MX_DATABUF_INITIALISED);
            EXPECT_GE(a.GetDataBuf()->GetSize(), got.m_Size);
            EXPECT_GT(got.m_Size, 0);
        }
        dma->Release();
    }
}

// Data format and mode of field 1's transfer for a video request, per device and standard.
struct Negotiated
{
    // The pixel format in the video table, the raw symbol format in the raw one. The same number
    // can give different results in the two: 2 on model 372 is 0x80 as video but 0x40 as raw.
    int m_Request;
    int m_Hd[2];  // 1080i50, a device that converts on the card: data format, mode
    int m_Sd[2];  // 625i50, where no device converts
    int m_Usb[2]; // model 372, either standard
};

TEST_F(MxInputDmaListTest, PixelFormatsNegotiatedPerModel)
{
    // Request 4 shows the three columns apart: where the card converts it goes out as mode 3, and
    // on 625i50 or model 372 it falls back to mode 0 with the same data format. Request 7 keeps
    // mode 1 on 625i50 too and loses it only on model 372.
    const std::vector<Negotiated> video = {
        {0, {0x20, 0}, {0x20, 0}, {0x20, 0}},  {1, {0x40, 0}, {0x40, 0}, {0x40, 0}},
        {2, {0x80, 0}, {0x80, 0}, {0x80, 0}},  {4, {0x20, 3}, {0x20, 0}, {0x20, 0}},
        {5, {0x40, 3}, {0x40, 0}, {0x40, 0}},  {6, {0x80, 3}, {0x80, 0}, {0x80, 0}},
        {7, {0x20, 1}, {0x20, 1}, {0x20, 0}},  {8, {0x80, 1}, {0x80, 1}, {0x80, 0}},
        {9, {0x20, 0}, {0x20, 0}, {0x20, 0}},  {10, {0x80, 0}, {0x80, 0}, {0x80, 0}},
        {11, {0x20, 0}, {0x20, 0}, {0x20, 0}}, {12, {0x80, 0}, {0x80, 0}, {0x80, 0}},
        {13, {0x20, 0}, {0x20, 0}, {0x20, 0}}, {14, {0x20, 0}, {0x20, 0}, {0x20, 0}},
        {16, {0x40, 0}, {0x40, 0}, {0x40, 0}},
    };
    // Raw: 2 is 10-bit on the USB device; 5 and 6 are re-ordered on the card where it converts, else
    // 5 falls back to 10-bit and 6 to 16-bit words (10-bit on the USB device).
    const std::vector<Negotiated> raw = {
        {0, {0x20, 0}, {0x20, 0}, {0x20, 0}}, {1, {0x40, 0}, {0x40, 0}, {0x40, 0}},
        {2, {0x80, 0}, {0x80, 0}, {0x40, 0}}, {5, {0x40, 3}, {0x40, 0}, {0x40, 0}},
        {6, {0x80, 3}, {0x80, 0}, {0x40, 0}},
    };
    const struct
    {
        int m_Model;
        int m_Value;
    } models[] = {{372, 0}, {2995, 1}, {2995, 2}, {2100, 0}};
    // Four models, two standards and 15 video plus 5 raw requests make 160 lists, each with a
    // frame and DMA data of its own.
    for (const auto& m : models)
        for (int vidStd : {KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_625I50})
            for (int isRaw = 0; isRaw < 2; ++isRaw)
                for (const Negotiated& n : isRaw ? raw : video)
                {
                    SCOPED_TRACE("model " + std::to_string(m.m_Model) + "/" + std::to_string(m.m_Value) + " std " +
                                 std::to_string(vidStd) + (isRaw ? " raw " : " video ") +
                                 std::to_string(n.m_Request));
                    // Model 372 is tested first because its column holds for both standards; only
                    // the other models are told apart by standard.
                    const int* want = m.m_Model == 372                  ? n.m_Usb
                                      : vidStd == KVAPI_VIDSTD_1080I50 ? n.m_Hd
                                                                        : n.m_Sd;
                    // The name and the expected actions stay empty: the trace above identifies the
                    // case, and only the first transfer is checked, by hand.
                    DmaRow row{"", vidStd, -1,
                               {isRaw ? Raw(n.m_Request, 1, -1) : Video(n.m_Request, 1, -1)},
                               false, m.m_Model, m.m_Value, {}};
                    MxFrameImpl frame(nullptr, 0, vidStd, -1);
                    auto* dma = new MxDmaData(&frame);
                    Build(row, frame, *dma);
                    ASSERT_FALSE(dma->GetActions().empty());
                    const Expected got = Describe(m_Channel, *dma->GetActions()[0]);
                    EXPECT_EQ(got.m_DataFormat, want[0]);
                    EXPECT_EQ(got.m_Mode, want[1]);
                    dma->Release();
                }
}

TEST_F(MxInputDmaListTest, MsbFirstRawOnlyWithTheCardsCapability)
{
    for (const bool cap : {false, true})
    {
        // Replaces the whole capability set in each round, before Build, because the format is
        // chosen while the list is built.
        m_Channel.SetCaps(cap ? KvCaps(66) : KvCaps());
        MxFrameImpl frame(nullptr, 0, KVAPI_VIDSTD_1080I50, -1);
        auto* dma = new MxDmaData(&frame);
        Build({"", KVAPI_VIDSTD_1080I50, -1, {Raw(3, 1, -1)}, false, 2100, 0, {}}, frame, *dma);
        // Raw takes the frame in one transfer, not one per field as video does.
        ASSERT_EQ(dma->GetActions().size(), 1u);
        // Without the capability the request is not refused: it falls back to 0x40, the format
        // that raw request 1 gets.
        EXPECT_EQ(dma->GetActions()[0]->GetTransferPars()->m_DataFormat, cap ? 0x100 : 0x40);
        dma->Release();
    }
}

TEST_F(MxInputDmaListTest, ScalingAndLineDataFormatTogether)
{
    // Luma 8-bit stays luma only at full size; scaled, the card sends 8-bit 4:2:2.
    const struct
    {
        // m_Scaling and m_Mode are what the transfer must end up with, not what is asked for.
        // Model 2995 with value 1 is asked for scaling 3, is reset to 1 and so keeps luma as mode
        // 1. With value 2 the scaling stays 3 and the mode becomes 0. Model 372 loses the scaling
        // too but has mode 0 anyway, as in the table of negotiated formats.
        int m_Model, m_Value, m_Scaling, m_Mode;
    } rows[] = {{2100, 0, 2, 0}, {2995, 2, 3, 0}, {2995, 1, 1, 1}, {2995, 0, 1, 1}, {372, 0, 1, 0}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.m_Model) + "/" + std::to_string(r.m_Value));
        MxFrameImpl frame(nullptr, 0, KVAPI_VIDSTD_1080I50, -1);
        auto* dma = new MxDmaData(&frame);
        // Pixel format 7 in every case; the scaling asked for is 3 on model 2995 and 2 on the
        // others.
        Build({"", KVAPI_VIDSTD_1080I50, -1, {Video(7, 1, -1, -1, r.m_Model == 2995 ? 3 : 2)}, false, r.m_Model,
               r.m_Value, {}},
              frame, *dma);
        // One transfer per field; both come from the same request, and the first is the one
        // examined.
        ASSERT_EQ(dma->GetActions().size(), 2u);
        const Expected got = Describe(m_Channel, *dma->GetActions()[0]);
        EXPECT_EQ(got.m_Scaling, r.m_Scaling);
        EXPECT_EQ(got.m_Mode, r.m_Mode);
        dma->Release();
    }
}

// CheckRow is static and gets only the row and the standard's properties, so these answers do not
// depend on the channel or its model. Raw passes on two-sample interleave links in 10-bit and
// 16-bit but not in 8-bit, and the square division refuses even 10-bit. On a single link 8-bit is
// accepted.
TEST_F(MxInputDmaListTest, RowsTheGraphCannotServeInFullAreRefused)
{
    KvMxRowConfig video;
    video.m_Enable = true;
    video.m_VideoEnable = true;
    // A copy taken here, so fields set in `video` after this point would not reach `all` or `wss`.
    KvMxRowConfig all = video;
    all.m_AncEnable = true;
    all.m_Anc.m_All = true;
    KvMxRowConfig wss = video;
    Wss(wss);
    KvMxRowConfig raw10;
    raw10.m_Enable = true;
    // Raw only returns a setup function; the second pair of parentheses applies it to raw10
    // straight away.
    Raw(1, 1, -1)(raw10);
    KvMxRowConfig raw16 = raw10;
    raw16.m_RawSymbolFormat = 2;
    KvMxRowConfig raw8 = raw10;
    raw8.m_RawSymbolFormat = 0;
    const struct
    {
        const char* m_Name;
        // A reference to one of the locals above, which therefore have to stay alive and unchanged
        // until the loop is done.
        const KvMxRowConfig& m_Row;
        int m_VidStd, m_LinkStd;
        KVAPI_RESULT m_Result;
    } rows[] = {
        {"video on 1080i50", video, KVAPI_VIDSTD_1080I50, -1, KVAPI_OK},
        {"video on 2160p50 square", video, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE, KVAPI_OK},
        {"all ANC on 625i50", all, KVAPI_VIDSTD_625I50, -1, KVAPI_OK},
        {"all ANC on 525i59.94", all, KVAPI_VIDSTD_525I59_94, -1, KVAPI_OK},
        {"WSS on 625i50", wss, KVAPI_VIDSTD_625I50, -1, KVAPI_OK},
        {"raw 10-bit on 2160p50 interleave", raw10, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, KVAPI_OK},
        {"raw 16-bit on 2160p50 interleave", raw16, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, KVAPI_OK},
        {"raw 8-bit on 2160p50 interleave", raw8, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, KVAPI_E_NOT_SUPPORTED},
        {"raw on 2160p50 square", raw10, KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE, KVAPI_E_NOT_SUPPORTED},
        {"raw 8-bit on 1080i50", raw8, KVAPI_VIDSTD_1080I50, -1, KVAPI_OK},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.m_Name);
        EXPECT_EQ(MxInputGraph::CheckRow(r.m_Row, MxVidStdPropsSdi(r.m_VidStd, r.m_LinkStd)), r.m_Result);
    }
}

// The decode lists of the line-data and quad-link rows, with one and three decode threads: the
// slicing and the combines go to the last list, each after the transfers it reads.
TEST_F(MxInputDmaListTest, DecodeGraphOfLineDataAndQuadLinkRows)
{
    // Build is not used here, so the model is set by hand and the port stays on its starting
    // standard. That is enough, because only the make-up of the decode lists is compared, not the
    // sizes.
    m_Channel.SetModel(2100, 0);
    auto line21 = [](KvMxRowConfig& c) {
        c.m_AncEnable = true;
        c.m_Anc.m_LineData525.m_Enable = true;
    };
    const struct
    {
        const char* m_Name;
        int m_VidStd, m_LinkStd;
        std::vector<RowSetup> m_Setup;
        // The expected text of the last decode list alone; the check adds the brackets and the
        // empty lists before it. The four-link rows name four D, one for each link's transfer,
        // ahead of a single combining step.
        std::string m_Lists;
    } rows[] = {
        {"WSS without video", KVAPI_VIDSTD_625I50, -1, {Wss}, "T<D> W<DT> T<D> W<DT> "},
        {"line 21 beside the picture", KVAPI_VIDSTD_525I59_94, -1, {Video(1, 1, -1), line21},
         "T<D> L<DT> Tv<D> T<D> L<DT> Tv<D> "},
        {"2160p50 picture", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, {Video(1, 1, -1)}, "C<DDDD> "},
        {"2160p50 part of the picture", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_SQUARE, {Video(9, 1000, 200)},
         "C<DDDD> "},
        {"2160p50 raw", KVAPI_VIDSTD_2160P50, KVAPI_VIDLNK_4K_QUAD_2SI, {Raw(1, 1, -1)}, "R<DDDD> "},
    };
    for (const auto& r : rows)
        for (const int threads : {1, 3})
        {
            SCOPED_TRACE(std::string(r.m_Name) + " threads " + std::to_string(threads));
            KvMxRowConfig c;
            c.m_Enable = true;
            for (const RowSetup& setup : r.m_Setup)
                setup(c);
            GraphPreProcess pre(m_Channel, threads);
            GraphEngine engine(&pre);
            MxFrameCollPool pool;
            pool.m_VidStd = r.m_VidStd;
            pool.m_LinkStd = r.m_LinkStd;
            MxRowConfig* config = MxRowConfig::Create(c);
            pool.AddConfig(config, 0);
            // The collection is made from the pool after this, so the pool has to keep the config
            // alive by itself from here on.
            config->Release();
            MxEngineCollectionMaker maker(engine);
            MxFrameCollection* coll = maker.Make(pool, 0);
            ASSERT_NE(coll, nullptr);
            // With three threads the work sits in the third list and the first two are empty:
            // "[][][...]" instead of "[...]".
            EXPECT_EQ(DescribeLists(coll->GetFrame(0)->GetDecData()->m_Lists),
                      threads == 1 ? "[" + r.m_Lists + "]" : "[][][" + r.m_Lists + "]");
            // The collection belongs to the caller. It goes before the maker, engine and pool it
            // was made from, which are destroyed at the end of the loop body.
            delete coll;
        }
}

TEST_F(MxInputDmaListTest, ASizeTheCardCannotGiveLeavesTheBufferUnsizedAndAllocateFails)
{
    const struct
    {
        int m_Kind;
        KVAPI_RESULT m_Result;
        // A size is unusable if the query fails, even with 100 bytes reported, and also if it
        // succeeds with 0 or a negative count. The rows cover each of these.
        int m_Bytes;
    } faults[] = {{KV_FRAMEBUF_TR_VIDEO, KVAPI_E_INVALID_ARG, 0},
                  {KV_FRAMEBUF_TR_VIDEO, KVAPI_OK, 0},
                  {KV_FRAMEBUF_TR_ANC2, KVAPI_OK, -5},
                  {KV_FRAMEBUF_TR_ANC2, KVAPI_E_TIMEOUT, 100}};
    for (const auto& f : faults)
    {
        // All three fields are set in each round, so nothing of the previous fault remains, and
        // before Build, which asks for the sizes.
        m_Channel.m_FaultKind = f.m_Kind;
        m_Channel.m_FaultResult = f.m_Result;
        m_Channel.m_FaultBytes = f.m_Bytes;
        MxFrameImpl frame(nullptr, 0, KVAPI_VIDSTD_1080I50, -1);
        auto* dma = new MxDmaData(&frame);
        Build({"", KVAPI_VIDSTD_1080I50, -1, {Video(1, 1, -1), AncAndAudio}, false, 2100, 0, {}}, frame, *dma);
        // Two picture transfers, four VANC ranges and one HANC: a failed size does not remove a
        // transfer from the list.
        ASSERT_EQ(dma->GetActions().size(), 7u);
        // Compares two truth values, so it checks both directions: buffers of the faulted kind
        // stay merely created, and those of the other kind do not.
        for (MxActionDma* a : dma->GetActions())
            EXPECT_EQ(a->GetDataBuf()->GetState() == MX_DATABUF_CREATED,
                      a->GetTransferPars()->m_Kind == f.m_Kind);
        // Buffers of the other kind were sized, yet the call as a whole must fail when some have
        // no size.
        EXPECT_TRUE(KvapiFailed(dma->Allocate()));
        dma->Release();
    }
}

} // namespace
