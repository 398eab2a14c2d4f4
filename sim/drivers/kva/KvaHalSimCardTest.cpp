// KvaHal against the simulated older-PCIe card: the request bytes each operation sends as the card
// decodes them, the decoding of the card's replies (scripted where the card does not model them),
// the status words and their results, exclusive access per handle, events and the card's removal.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <kvapi/KvIoConfigList.h>
#include <kvapi/KvVidStd.h>

#include "device/DrvVidStd.h"
#include "device/Fn3149Record.h"
#include "device/FrameBufDmaPars.h"
#include "device/KvIpRxStat.h"
#include "device/KvaDriverClass.h"
#include "device/KvaHal.h"
#include "drivers/kva/SimKvaDriver.h"
#include "hw/SimHardware.h"
#include "os/Xp.h"

namespace {

// Lays each value out as four bytes, lowest first, the way the scripted replies need them. The
// cast to unsigned makes the shift of a negative value well defined: -1 becomes four 0xFF bytes,
// and {5, 1} becomes 05 00 00 00 01 00 00 00.
std::vector<uint8_t> Words(std::initializer_list<int32_t> words)
{
    std::vector<uint8_t> b;
    for (int32_t w : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(w) >> (8 * i)));
    return b;
}

// Gives each test a newly installed default card and removes it afterwards. The tests open their
// own handles. m_Card shares ownership of the driver object, so that object stays valid even after
// a test has called RemoveAll itself.
class KvaHalSimCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimHardware::InstallDefault());
        m_Card = SimHardware::Card(0);
        ASSERT_NE(m_Card, nullptr);
    }
    void TearDown() override { SimHardware::RemoveAll(); }

    // The last traced request of a function.
    SimKvaTraceEntry Last(int function) const
    {
        // Searches a local copy from the end, so the iterators stay valid if another request is
        // traced meanwhile.
        const std::vector<SimKvaTraceEntry> trace = m_Card->Trace();
        for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
            if (it->m_Function == function)
                return *it;
        }
        // With no match the entry comes back empty. A caller that indexes m_Words must therefore
        // be sure that the request was sent.
        return {};
    }
    size_t Count(int function) const
    {
        size_t n = 0;
        for (const SimKvaTraceEntry& e : m_Card->Trace())
            n += e.m_Function == function ? 1 : 0;
        return n;
    }

    std::shared_ptr<SimKvaDriver> m_Card;
};

TEST_F(KvaHalSimCardTest, OpenRunsInitAndCloseUnmaps)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    EXPECT_EQ(hal.GetTypeNumber(), 2100);
    EXPECT_EQ(hal.GetMatrixPortCount(), 5);
    EXPECT_NE(hal.GetMappedBase(), nullptr);
    // Open itself maps the registers: the traced request asks with {0, 1} and gets a 16-byte
    // reply.
    const SimKvaTraceEntry map = Last(3105);
    EXPECT_EQ(map.m_Words, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(map.m_Reply, 16u);
    KvaDeviceInfo info;
    ASSERT_EQ(hal.GetDeviceInfo(info), KVAPI_OK);
    EXPECT_EQ(info.m_Serial, 2100000000);
    EXPECT_EQ(info.m_PciBus, 1);
    EXPECT_EQ(info.m_FwPackageVersion, 3);
    EXPECT_EQ(info.m_PcieInfo[0], 4);
    EXPECT_EQ(hal.Close(), KVAPI_OK);
    // Closing sends one unmap for the one map made by Open, and the card is left with no open
    // handle.
    EXPECT_EQ(Count(3106), 1u);
    EXPECT_EQ(m_Card->OpenHandles(), 0);
    // Card index 1 has nothing installed. The temporary handle shows that a failed Open can be
    // destroyed without a Close.
    EXPECT_EQ(KvaHal().Open(1, -1, 0), KVAPI_E_NOT_FOUND);
}

TEST_F(KvaHalSimCardTest, OpenInstanceOnAPortReadsItsBlocksAndSharesThePage)
{
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    IKvHal* raw = nullptr;
    ASSERT_EQ(card.OpenInstance(&raw, 1, 1), KVAPI_OK);
    std::unique_ptr<KvaHal> port(static_cast<KvaHal*>(raw));
    EXPECT_EQ(port->GetPort(), 1);
    EXPECT_EQ(port->GetDmaAlignment(), 32);
    EXPECT_TRUE(port->HasMatrix());
    // The instance reports the same base pointer as the card handle it came from, so both reach
    // the registers through one mapping.
    EXPECT_EQ(port->GetMappedBase(), card.GetMappedBase());
    uint32_t v = 0;
    ASSERT_EQ(port->ReadTxRegister(84, v), KVAPI_OK);
    EXPECT_EQ(v & 1, 1u);
    ASSERT_EQ(port->ReadRxRegisterField(8, 0xF0, 4, v), KVAPI_OK);
    EXPECT_EQ(v, 1u);
    // The card handle and the port instance count separately, so OpenInstance opens a driver
    // handle of its own.
    EXPECT_EQ(m_Card->OpenHandles(), 2);
    std::vector<std::string> paths;
    ASSERT_EQ(port->GetDevicePaths(paths), KVAPI_OK);
    EXPECT_EQ(paths, std::vector<std::string>{SimKvaDriver::ClassPath(0)});
}

// One row per request the HAL sends: the function, its sub-command and the decoded fields.
struct GoldenRow {
    // Names the row in the failure output through SCOPED_TRACE. It has no part in the comparison.
    const char* what;
    std::function<KVAPI_RESULT(KvaHal&)> call;
    int function;
    int method;
    // Exact number of request bytes. Comparing it catches a record that has the right leading
    // words but the wrong length.
    size_t inSize;
    // Room the caller offers for the reply, which may be more than the card then fills.
    size_t outRoom;
    std::vector<int32_t> words;  // leading words, empty: not compared
    std::string name;            // property, table, keyword or IO-config names
    KVAPI_RESULT result;
    // Where the card does not model the function: the reply it gives instead, and what the HAL
    // must make of it.
    struct Script {
        std::vector<uint8_t> bytes;
        // Byte count the card reports, kept apart from bytes.size(). The FIFO rows supply no bytes
        // but report 64.
        size_t count;
    };
    // Without a script the simulated card answers by itself. The default lets the shorter rows
    // leave out this member and the next.
    std::optional<Script> script = std::nullopt;
    // Runs straight after the call, while the shared output variables still hold this row's
    // results.
    std::function<void()> check = nullptr;
};

// Pads a reply with zeros to the fixed length its layout needs, so that a row spells out just the
// words that matter. Seven words are 28 bytes and grow to 1412 for the port list. A size smaller
// than the input would cut it.
std::vector<uint8_t> Sized(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size, 0);
    return bytes;
}

TEST_F(KvaHalSimCardTest, GoldenRequestTable)
{
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    IKvHal* raw = nullptr;
    // The rows run on port 2, which is why so many of them expect 2 in the second request word.
    ASSERT_EQ(card.OpenInstance(&raw, 2, 0), KVAPI_OK);
    std::unique_ptr<KvaHal> port(static_cast<KvaHal*>(raw));
    KvaHal& p = *port;
    // Output variables shared by the rows, which capture them by reference. A value left by one
    // row is still there when the next begins, so a row whose check depends on the starting value
    // sets it first.
    int a = 0, b = 0, c = 0, d = 0;
    int64_t v64 = 0;
    bool flag = false;
    char text[64] = {};
    int len = 0;
    uint8_t bytes[16] = {};
    PropertyTableRow rows[4];
    IoConfigItem item;
    MacAddress mac;
    KvaDeviceInfo info;
    std::vector<SubDvcPortMapEntry> map;
    Fn3149Record record;
    uint8_t block[128] = {};
    int64_t f0 = 0, f1 = 0, f2 = 0;
    KvaPortStatus status;
    // Field 1 of 1080i50, 10-bit at a 4800-byte stride, into 32-byte aligned memory.
    FrameBufDmaPars video;
    video.SetFrame(3);
    video.m_StartLine = 21;
    video.m_NumLines = 540;
    video.m_Region = 2;
    video.m_DataFormat = 64;
    video.m_Sel4 = 4800;
    video.m_ChannelValue = 200;
    // 540 lines of 4800 bytes are 2592000. The extra 32 bytes leave room to move the start up to
    // an aligned address.
    std::vector<uint8_t> frameMemory(2592000 + 32);
    // Rounds the start up to the next multiple of 32. The outer remainder turns a step of 32 into
    // 0 when the address is already aligned: a remainder of 8 moves it by 24, a remainder of 0 not
    // at all. The largest step is 31, which the spare bytes cover.
    void* frameBuf = frameMemory.data() + (32 - reinterpret_cast<uintptr_t>(frameMemory.data()) % 32) % 32;
    int frameSize = 2592000;
    alignas(64) uint8_t dma[256] = {};
    // Takes the 64-bit results of the decoding rows. They arrive as two words with the low one
    // first, so the scripted pair {77, 1} has to read 0x10000004D.
    int64_t w64[4] = {};
    int got = 0;
    int e0 = 0, e1 = 0, e2 = 0;
    KvaGenlockConfig genlock;
    std::vector<KvaPortListEntry> list;
    std::vector<int> modes;
    // Room for the 4096 data bytes the 3139 read row asks for.
    std::vector<uint8_t> big(4100);
    KvIpRxStat stat;
    IpPars ipPars;
    const uint8_t mac6[6] = {1, 2, 3, 4, 5, 6};
    const int drv1080i50 = VidStdToDrvVidStd(KVAPI_VIDSTD_1080I50);
    // Events: a handle that waits asynchronously.
    IKvHal* rawEvents = nullptr;
    ASSERT_EQ(card.OpenInstance(&rawEvents, -1, 1), KVAPI_OK);
    std::unique_ptr<IKvHal> events(rawEvents);
    // Declared after the handle it is used with, so it is destroyed before that handle.
    std::unique_ptr<IXpAsyncIoCtl> eventRequest(GetXp()->CreateAsyncIoCtl());
    // The request object has to be prepared by the handle before the event row can start it.
    ASSERT_EQ(events->GetEventRequest(eventRequest.get()), KVAPI_OK);
    // Makes a row's call for one device-information layout. The number is captured by value
    // because the parameter is gone by the time the row runs. Clearing info keeps an earlier row's
    // data from satisfying the checks, and the layout is set back to 3143 before returning so that
    // later rows are not affected.
    auto layout = [&](int which) {
        return [&, which](KvaHal& h) {
            m_Card->Card().SetDeviceInfoLayout(which);
            info = {};
            const KVAPI_RESULT r = h.GetDeviceInfo(info);
            m_Card->Card().SetDeviceInfoLayout(3143);
            return r;
        };
    };

    // The order of the rows matters where the card keeps state. Waiting for a frame must fail
    // before the start row and merely time out after it, the locks and exclusive access are taken
    // before they are given back, and the keyword XY is written before it is deleted. Several rows
    // also show a translation: subscribing to 0x14 sends 5, clearing transmit flags with 0xFF
    // sends 0x2E, and clearing receive flags with 0xFF sends 0xE.
    const std::vector<GoldenRow> rows_ = {
        {"driver version", [&](KvaHal& h) { return h.GetDriverVersion(a, b, c, d); }, 3103, 2, 0, 16, {}, "", KVAPI_OK},
        {"KvaNw version", [&](KvaHal& h) { return h.GetFn3125Version(a, b, c, d); }, 3125, 2, 0, 16, {}, "", KVAPI_OK},
        {"sub-type", [&](KvaHal& h) { return h.GetFn3128Value(a); }, 3128, 2, 0, 4, {}, "", KVAPI_OK},
        {"device info", [&](KvaHal& h) { return h.GetDeviceInfo(info); }, 3143, 2, 0, 64, {}, "", KVAPI_OK},
        {"map", [&](KvaHal& h) { volatile uint8_t* base; return h.MapRegisters(0, 1, base); }, 3105, 2, 8, 16, {0, 1}, "", KVAPI_OK},
        {"unmap", [&](KvaHal& h) { return h.UnmapRegisters(0, 1); }, 3106, 2, 8, 0, {0, 1}, "", KVAPI_OK},
        {"subscribe", [&](KvaHal& h) { return h.SubscribeEvents(0x14); }, 3108, 2, 4, 0, {5}, "", KVAPI_OK},
        {"subscribe all", [&](KvaHal& h) { return h.SubscribeEvents(-1); }, 3108, 2, 4, 0, {-1}, "", KVAPI_OK},
        {"unsubscribe", [&](KvaHal& h) { return h.UnsubscribeEvents(); }, 3109, 2, 0, 0, {}, "", KVAPI_OK},
        {"property", [&](KvaHal& h) { return h.GetPropertyValue("PORT_COUNT", -1, -1, 0, 0, 0, -1, 1, v64); },
         3146, 2, 88, 16, {-1, 0, 0, 0, -1, -1}, "PORT_COUNT", KVAPI_OK},
        {"port property", [&](KvaHal& h) { return h.GetPropertyValue("CAP_HDSDI", 2, -1, 0, 1, 2, 3, 1, v64); },
         3146, 2, 88, 16, {-1, 0, 1, 2, 3, 2}, "CAP_HDSDI", KVAPI_OK},
        {"string property", [&](KvaHal& h) { len = 64; return h.GetPropertyString("NAME", -1, -1, 0, 0, 0, -1, text, len); },
         3147, 2, 88, 100, {-1}, "NAME", KVAPI_E_NOT_FOUND},
        {"table", [&](KvaHal& h) { return h.GetTable(-1, -1, 0, 0, 0, -1, "SUB_PORT_MAP", 4, rows, a); },
         3148, 2, 92, 72, {-1, 0, 0, 0, -1, -1}, "SUB_PORT_MAP", KVAPI_E_NOT_FOUND},
        {"own port map", [&](KvaHal& h) { map.clear(); return h.GetOwnSubDvcPortMap(map); },
         3148, 2, 92, 264, {2100, 0, 0, 0, -1, -1}, "SUBDVC_PORT_MAP", KVAPI_OK},
        {"get IO config", [&](KvaHal& h) { item = {}; item.m_Port = 3; item.m_Group = KVAPI_IOCONFIG_IOSTD; return h.GetIoConfig(&item, 1); },
         3113, 2, 60, 136, {1, 2}, "IOSTD", KVAPI_OK},
        {"set IO config", [&](KvaHal& h) { item = {3, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_1080I50, -1, -1}; return h.SetIoConfig(&item, 1); },
         3114, 2, 208, 0, {1, 0, 2}, "IOSTD/HDSDI/1080I50 own", KVAPI_OK},
        {"exclusive take", [&](KvaHal& h) { return h.ExclusiveAccess(1, 0); }, 3115, 2, 12, 0, {1, 2, 1}, "", KVAPI_OK},
        {"exclusive info", [&](KvaHal& h) { return h.GetExclusiveInfo(a, b); }, 3115, 2, 8, 8, {2, 2}, "", KVAPI_OK},
        {"exclusive give back", [&](KvaHal& h) { return h.ExclusiveAccess(2, 0); }, 3115, 2, 12, 0, {1, 2, 2}, "", KVAPI_OK},
        {"exclusive probe", [&](KvaHal& h) { return h.ExclusiveAccess(3, 4); }, 3115, 2, 12, 0, {1, 4, 3}, "", KVAPI_OK},
        {"I2C lock", [&](KvaHal& h) { return h.I2CLock(2, 100); }, 3104, 2, 12, 0, {1, 2, 100}, "", KVAPI_OK},
        {"I2C unlock", [&](KvaHal& h) { return h.I2CUnlock(2); }, 3104, 2, 8, 0, {2, 2}, "", KVAPI_OK},
        {"I2C read", [&](KvaHal& h) { return h.I2CReadDevice(0x51, bytes, 4, -1); }, 3104, 2, 16, 516, {3, -1, 0x51, 4}, "", KVAPI_OK},
        {"I2C write", [&](KvaHal& h) { return h.I2CWriteDevice(0x51, bytes, 3, -1); }, 3104, 2, 19, 0, {4, -1, 0x50, 3}, "", KVAPI_OK},
        {"I2C write-read", [&](KvaHal& h) { return h.I2CWriteReadDevice(0x50, bytes, 1, 0x51, bytes, 2, -1); },
         3104, 2, 25, 516, {5, -1, 0x50, 0x51, 1, 2}, "", KVAPI_OK},
        {"VPD read", [&](KvaHal& h) { len = 16; return h.VpdRead(1, "PN", text, len, -1); }, 3102, 2, 36, 20, {1, 1, 2}, "PN", KVAPI_OK},
        {"VPD write", [&](KvaHal& h) { return h.VpdWrite(9, "XY", "abc", 3, 1, -1); }, 3102, 2, 39, 0, {2, 1, 2}, "XY", KVAPI_OK},
        {"VPD delete", [&](KvaHal& h) { return h.VpdDelete(1, "XY", -1); }, 3102, 2, 32, 0, {3, 1, 2}, "XY", KVAPI_OK},
        {"VPD raw read", [&](KvaHal& h) { len = 8; return h.VpdReadRaw(0, text, 16, len, -1); }, 3102, 2, 12, 12, {4, 16, 8}, "", KVAPI_OK},
        {"VPD raw write", [&](KvaHal& h) { return h.VpdWriteRaw(0, "abcd", 16, 4, -1); }, 3102, 2, 16, 0, {5, 16, 4}, "", KVAPI_OK},
        {"clock source", [&](KvaHal& h) { return h.SetClkSource(3, 7); }, 3144, 2, 12, 0, {0, 7, 3}, "", KVAPI_E_NOT_SUPPORTED},
        {"clock control 4", [&](KvaHal& h) { return h.SetClockControl(true, 9, 4); }, 3138, 2, 8, 0, {0, 9}, "", KVAPI_OK},
        {"six values", [&](KvaHal& h) { return h.SetFn3145Values(1, 2, 3, 4, 5, 6); }, 3145, 2, 40, 0, {0, 2, 1, 2, 3, 4, 5, 6, 0, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"reboot", [&](KvaHal& h) { return h.Reboot(3); }, 3124, 2, 8, 0, {3, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"driver mode", [&](KvaHal& h) { return h.SetDriverMode(true); }, 3129, 2, 4, 0, {1}, "", KVAPI_OK},
        {"tx flags", [&](KvaHal& h) { return h.GetTxFlags(a, b); }, 3116, 2, 8, 8, {1, 2}, "", KVAPI_OK},
        {"tx clear", [&](KvaHal& h) { return h.ClearTxFlags(0xFF); }, 3116, 2, 12, 0, {2, 2, 0x2E}, "", KVAPI_OK},
        {"fail-safe config", [&](KvaHal& h) { return h.SetFailsafeConfig(4, true, 50); }, 3116, 2, 16, 0, {3, 4, 1, 50}, "", KVAPI_E_NOT_SUPPORTED},
        {"fail-safe alive", [&](KvaHal& h) { return h.SetFailsafeAlive(4); }, 3116, 2, 8, 0, {4, 4}, "", KVAPI_E_NOT_SUPPORTED},
        {"fail-safe own", [&](KvaHal& h) { return h.SetFailsafeAliveOwn(); }, 3116, 2, 8, 0, {4, 2}, "", KVAPI_E_NOT_SUPPORTED},
        {"fail-safe info", [&](KvaHal& h) { bool x = false, y = false; return h.GetFailsafeInfo(4, x, a, y); }, 3116, 2, 8, 12, {5, 4}, "", KVAPI_E_NOT_SUPPORTED},
        {"rx flags", [&](KvaHal& h) { return h.GetRxFlags(a, b); }, 3117, 2, 8, 8, {1, 2}, "", KVAPI_OK},
        {"rx clear", [&](KvaHal& h) { return h.ClearRxFlags(0xFF); }, 3117, 2, 12, 0, {2, 2, 0xE}, "", KVAPI_OK},
        {"ts rate", [&](KvaHal& h) { return h.GetTsRateBps(a); }, 3117, 2, 8, 4, {3, 2}, "", KVAPI_OK},
        {"rx lock", [&](KvaHal& h) { bool x = false; return h.GetRxLock(1, x, flag); }, 3117, 2, 8, 8, {4, 1}, "", KVAPI_OK},
        {"3149/1", [&](KvaHal& h) { return h.Fn3149Sub1(record); }, 3149, 2, 8, 136, {1, 2}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/2", [&](KvaHal& h) { int pair[2]; return h.Fn3149Sub2(5, pair); }, 3149, 2, 12, 8, {2, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/3", [&](KvaHal& h) { return h.Fn3149Sub3(7); }, 3149, 2, 12, 0, {3, 2, 7}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/4", [&](KvaHal& h) { return h.Fn3149Sub4(true); }, 3149, 2, 12, 0, {4, 2, 1}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/5", [&](KvaHal& h) { return h.Fn3149Sub5(false); }, 3149, 2, 12, 0, {5, 2, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/6", [&](KvaHal& h) { return h.Fn3149Sub6(true); }, 3149, 2, 12, 0, {6, 2, 1}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/7", [&](KvaHal& h) { return h.Fn3149Sub7(true); }, 3149, 2, 12, 0, {7, 2, 1}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/8", [&](KvaHal& h) { return h.Fn3149Sub8(1, 2); }, 3149, 2, 16, 0, {8, 2, 1, 2}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/9", [&](KvaHal& h) { return h.Fn3149Sub9(a, b); }, 3149, 2, 8, 8, {9, 2}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/10", [&](KvaHal& h) { return h.Fn3149Sub10(1, 2, 3); }, 3149, 2, 20, 0, {10, 2, 1, 2, 3}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/11", [&](KvaHal& h) { return h.Fn3149Sub11(a, b, c); }, 3149, 2, 8, 12, {11, 2}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/12", [&](KvaHal& h) { return h.Fn3149Sub12(); }, 3149, 2, 24, 0, {12, 2, 0, 0, 0, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/13", [&](KvaHal& h) { return h.Fn3149Sub13(9, block); }, 3149, 2, 12, 128, {13, 2, 9}, "", KVAPI_E_NOT_SUPPORTED},
        {"3149/14", [&](KvaHal& h) { return h.Fn3149Sub14(3, block, 1); }, 3149, 2, 144, 0, {14, 2, 3, 1}, "", KVAPI_E_NOT_SUPPORTED},
        {"MAC", [&](KvaHal& h) { return h.GetMacAddress(4, mac); }, 3118, 2, 8, 6, {1, 4}, "", KVAPI_E_NOT_SUPPORTED},
        {"PHY speed", [&](KvaHal& h) { return h.SetIpPhySpeed(4, true, 3); }, 3118, 2, 16, 0, {3, 4, 1, 2}, "", KVAPI_E_NOT_SUPPORTED},
        {"PHY flag", [&](KvaHal& h) { return h.GetIpPhyFlag(4, flag); }, 3118, 2, 8, 4, {4, 4}, "", KVAPI_E_NOT_SUPPORTED},
        {"PHY get 8", [&](KvaHal& h) { return h.IpPhyGet8(1, 25, v64); }, 3118, 2, 12, 8, {8, 1, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP tx clear", [&](KvaHal& h) { return h.IpTxSetVal2(5, 0xFF); }, 3119, 2, 16, 0, {2, 2, 5, 0x2E}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP tx type", [&](KvaHal& h) { return h.IpTxSet6(5, 3); }, 3119, 2, 16, 0, {6, 2, 5, 3}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx clear", [&](KvaHal& h) { return h.IpRxSet2(5, 0xFF); }, 3120, 2, 16, 0, {2, 2, 5, 0xE}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx flags", [&](KvaHal& h) { return h.IpRxSetFlags(5, 19 | (1 << 24)); }, 3120, 2, 16, 0, {9, 2, 5, 10}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx buffers", [&](KvaHal& h) { return h.IpRxGetVals(5, 1, 2, 3, 4, 5); }, 3120, 2, 32, 0, {15, 2, 5, 1, 2, 3, 4, 5}, "", KVAPI_E_NOT_SUPPORTED},
        // The frame operations of the port.
        {"detect standard", [&](KvaHal& h) { return h.DetectVidStd(2, a, b, c, d); }, 3115, 2, 8, 16, {6, 2}, "", KVAPI_OK},
        {"port status", [&](KvaHal& h) { return h.GetPortStatus(2, status); }, 3115, 2, 8, 24, {8, 2}, "", KVAPI_OK},
        {"frame mode", [&](KvaHal& h) { return h.SetFrameMode(1); }, 3127, 2, 12, 0, {8, 2, 1}, "", KVAPI_OK},
        {"frame-buffer info", [&](KvaHal& h) { return h.GetFrameVidStd(a, b); }, 3127, 2, 8, 8, {15, 2}, "", KVAPI_OK},
        {"transfer size", [&](KvaHal& h) { return h.GetTransferSize(video, a); }, 3127, 2, 56, 4,
         {16, 2, 3, 0, 21, 540, 2, 1, 0, 0, 0, 0, 4800, 0}, "", KVAPI_OK},
        {"wait before start", [&](KvaHal& h) { v64 = -1; return h.WaitFrameInterrupt(2, f0, 0, f1, f2, v64, a); },
         3127, 2, 24, 40, {25, 2, -1, -1, 0, 0}, "", KVAPI_E_NOT_STARTED},
        {"start", [&](KvaHal& h) { return h.FrameCmd24(5, 0, false, true, 1, 0x1234, 0x5678, true); }, 3127, 2, 32, 0,
         {24, 2, 5, 0, 7, 0x1234, 0x5678, 1}, "", KVAPI_OK},
        {"next frame", [&](KvaHal& h) { return h.FrameCmd20(3, 1); }, 3127, 2, 16, 0, {20, 2, 3, 1}, "", KVAPI_OK},
        {"next frame out of range", [&](KvaHal& h) { return h.FrameCmd20(16, 1); }, 3127, 2, 16, 0, {20, 2, 16, 1}, "", KVAPI_E_INVALID_ARG},
        {"current frame", [&](KvaHal& h) { return h.GetFrameValue5(v64); }, 3127, 2, 8, 8, {5, 2}, "", KVAPI_OK},
        {"stamps", [&](KvaHal& h) { return h.FrameQuery21(3, 0, f0, f1); }, 3127, 2, 16, 16, {21, 2, 3, 0}, "", KVAPI_OK},
        {"wait", [&](KvaHal& h) { v64 = -1; return h.WaitFrameInterrupt(2, f0, 0, f1, f2, v64, a); },
         3127, 2, 24, 40, {25, 2, -1, -1, 0, 0}, "", KVAPI_E_TIMEOUT},
        {"last frame", [&](KvaHal& h) { return h.GetLastFrame(2, v64, 0); }, 3127, 2, 24, 8, {1, 2, -1, -1, 0, 0}, "", KVAPI_E_TIMEOUT},
        {"read frame", [&](KvaHal& h) { frameSize = 2592000; return h.DmaReadFrame(frameBuf, frameSize, video); }, 3127, 2, 64, 2592000,
         {28, 2, 3, 0, 21, 540, 2, 1, 0, 0, 0, 0, 4800, 0, 200, 0}, "", KVAPI_OK},
        {"write frame", [&](KvaHal& h) { frameSize = 2592000; return h.DmaWriteFrame(frameBuf, frameSize, video); }, 3127, 2, 64, 2592000,
         {27, 2, 3, 0, 21, 540, 2, 1, 0, 0, 0, 0, 4800, 0, 200, 0}, "", KVAPI_OK},
        {"stop", [&](KvaHal& h) { return h.FrameCmd4(); }, 3127, 2, 8, 0, {4, 2}, "", KVAPI_OK},
        // Older device-information layouts, as the fixture switch serves them.
        {"device info 3132", layout(3132), 3132, 2, 0, 48, {}, "", KVAPI_OK, std::nullopt, [&] {
             // This 48-byte layout has a serial number but no package version, which reads -1, and
             // no PCIe data, which reads 0.
             EXPECT_EQ(info.m_Serial, 2100000000);
             EXPECT_EQ(info.m_FwPackageVersion, -1);
             EXPECT_EQ(info.m_PcieInfo[0], 0);
         }},
        {"device info 0xB02C7106", layout(static_cast<int>(kKvaCodeDeviceInfo2)), 3137, 2, 0, 64, {}, "", KVAPI_OK, std::nullopt, [&] {
             // The package version reads -1 here too. The PCIe values are present, with the third
             // repeating the first.
             EXPECT_EQ(info.m_FwPackageVersion, -1);
             EXPECT_EQ(info.m_PcieInfo[2], info.m_PcieInfo[0]);
         }},
        {"device info 3101", layout(3101), 3101, 2, 0, 40, {}, "", KVAPI_OK, std::nullopt, [&] {
             // The 40-byte layout is the last one tried. The type, revision and serial number
             // still come through, the package version reads -1, and the sub-device and PCIe
             // values read 0.
             EXPECT_EQ(info.m_TypeNumber, 2100);
             EXPECT_EQ(info.m_SubDevice, 0);
             EXPECT_EQ(info.m_FwVariant, 0);
             EXPECT_EQ(info.m_HwRevision, 1);
             EXPECT_EQ(info.m_FwPackageVersion, -1);
             EXPECT_EQ(info.m_Serial, 2100000000);
             EXPECT_EQ(info.m_PcieInfo[0], 0);
         }},
        {"event wait", [&](KvaHal&) {
             // The row ignores the handle it is given and uses the asynchronous one. A started
             // request may report that it is pending, which counts as success, so the result goes
             // through KvapiSucceeded and is not compared with KVAPI_OK. Waiting and decoding
             // follow only if the step before them succeeded.
             KVAPI_RESULT r = events->IoCtlAsync(eventRequest.get());
             if (KvapiSucceeded(r))
                 r = events->WaitAsync(eventRequest.get());
             return KvapiSucceeded(r) ? events->DecodeEvent(eventRequest.get(), e0, e1, e2) : r;
         }, 3107, 2, 0, 12, {}, "", KVAPI_OK, GoldenRow::Script{Words({4, 1, 7}), 12}, [&] {
             // The scripted words are type 4, port 1 and value 7. Type 4 is reported as kind 16,
             // the port is counted from 1 and so becomes 2, and the value passes unchanged.
             EXPECT_EQ(e0, 16);
             EXPECT_EQ(e1, 2);
             EXPECT_EQ(e2, 7);
         }},
        {"I2C lock card", [&](KvaHal& h) { return h.I2CLockDevice(100); }, 3104, 2, 12, 0, {1, -1, 100}, "", KVAPI_OK},
        {"I2C unlock card", [&](KvaHal& h) { return h.I2CUnlockDevice(); }, 3104, 2, 8, 0, {2, -1}, "", KVAPI_OK},
        // FIFO transfers: the caller's buffer is the transfer buffer.
        // A Matrix port reports what DMA register 52 counted, at most the bytes moved.
        {"FIFO read", [&](KvaHal& h) { got = -1; return h.ReadDma(dma, 64, &got); }, 3110, 1, 4, 64, {2}, "", KVAPI_OK,
         GoldenRow::Script{{}, 64}, [&] {
             // The call starts with got at -1, so a transfer that never sets the count cannot
             // pass. The register is read after the transfer, when it holds the counter the HAL
             // had to report.
             EXPECT_EQ(got, static_cast<int>(std::min<uint32_t>(64, m_Card->Card().ReadRegister(SimKvaDmaBlock(2) + 52))));
         }},
        {"FIFO write", [&](KvaHal& h) { return h.Write(dma, 64, &got); }, 3111, 2, 4, 64, {2}, "", KVAPI_OK,
         GoldenRow::Script{{}, 64}, [&] { EXPECT_EQ(got, 64); }},
        // The host-buffer lock is refused on every port, so a frame transfer sent there fails at once.
        {"host buffer read", [&](KvaHal& h) { return h.DmaRead(1, 2, 3, 64, dma); }, 3112, 1, 24, 64, {1, 2, 2, 3, 0, 1}, "", KVAPI_E_NOT_SUPPORTED},
        {"host buffer release", [&](KvaHal& h) { return h.DmaWrite(5, 6); }, 3112, 1, 20, 0, {4, 2, 5, 6, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"host buffer start", [&](KvaHal& h) { return h.DmaStart(1, 2, 3); }, 3112, 1, 28, 0, {2, 2, -1, 0, 0, 2, 3}, "", KVAPI_E_NOT_SUPPORTED},
        {"host buffer stop", [&](KvaHal& h) { return h.DmaStop(1, 2, 3); }, 3112, 1, 28, 0, {3, 2, -1, 0, 0, 2, 3}, "", KVAPI_E_NOT_SUPPORTED},
        {"genlock config", [&](KvaHal& h) { return h.GetGenlockConfig(1, genlock); }, 3115, 2, 8, 24, {4, 1}, "", KVAPI_OK,
         GoldenRow::Script{Words({9, 1, drv1080i50, 0, 11, 0x30}), 24}, [&] {
             // The numbers in the field names are byte offsets in the reply: 9 is the word at 0
             // and 11 the word at 16. The word at 12 has no check, and the standard arrives as the
             // driver's number and must be translated back.
             EXPECT_EQ(genlock.m_Word0, 9);
             EXPECT_EQ(genlock.m_Mode, 1);
             EXPECT_EQ(genlock.m_VidStd, KVAPI_VIDSTD_1080I50);
             EXPECT_EQ(genlock.m_Word16, 11);
             EXPECT_EQ(genlock.m_PortMask, 0x30);
         }},
        {"genlock config set", [&](KvaHal& h) { genlock = {}; genlock.m_Mode = 2; genlock.m_VidStd = KVAPI_VIDSTD_1080I50; genlock.m_PortMask = 4; return h.SetGenlockConfig(1, genlock); },
         3115, 2, 32, 0, {5, 1, 0, 2, drv1080i50, -1, 0, 4}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"detect standard decoding", [&](KvaHal& h) { return h.DetectVidStd(1, a, b, c, d); }, 3115, 2, 8, 16, {6, 1}, "", KVAPI_OK,
         GoldenRow::Script{Words({drv1080i50, 0x0189, 5, 7}), 16}, [&] {
             // The first word is the driver's number for the standard and is translated, while
             // 0x0189 and 5 are passed on as they came.
             EXPECT_EQ(a, KVAPI_VIDSTD_1080I50);
             EXPECT_EQ(b, 0x0189);
             EXPECT_EQ(c, 5);
             EXPECT_EQ(d, 0);  // link standards other than 1-3 read 0
         }},
        {"port status decoding", [&](KvaHal& h) { status.m_Word12 = -5; return h.GetPortStatus(1, status); }, 3115, 2, 8, 24, {8, 1}, "", KVAPI_OK,
         GoldenRow::Script{Words({1000, 0, 7, 99, 8, 9}), 24}, [&] {
             // The first two words form one 64-bit time, low word first, so {1000, 0} reads as
             // 1000.
             EXPECT_EQ(status.m_LastDmaUs, 1000);
             EXPECT_EQ(status.m_Flags, 7);
             // The reply holds 99 at this offset, yet the -5 set before the call must survive: the
             // HAL leaves this field alone.
             EXPECT_EQ(status.m_Word12, -5);
             EXPECT_EQ(status.m_Word16, 8);
             EXPECT_EQ(status.m_Word20, 9);
         }},
        {"port list", [&](KvaHal& h) { return h.GetPortList(1, list); }, 3115, 2, 8, 1412, {9, 1}, "", KVAPI_OK,
         GoldenRow::Script{Sized(Words({1, 3, 1, 4, -1, 2, 0x7978}), 1412), 1412}, [&] {
             // The count comes first in the reply and says 1. The check ends here if the list has
             // another size, because the lines below index its first entry.
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].m_A, 3);
             EXPECT_TRUE(list[0].m_B);
             EXPECT_EQ(list[0].m_C, 4);
             // The state word -1 is reported as 3.
             EXPECT_EQ(list[0].m_State, 3);
             EXPECT_EQ(list[0].m_Length, 2);
             // 0x7978 lies in memory as 0x78, 0x79, so the two data bytes are 'x' and 'y'.
             EXPECT_EQ(list[0].m_Data[1], 'y');
         }},
        {"fail-safe config own", [&](KvaHal& h) { return h.SetFailsafeConfigOwn(true, 50); }, 3116, 2, 16, 0, {3, 2, 1, 50}, "", KVAPI_E_NOT_SUPPORTED},
        {"fail-safe info own", [&](KvaHal& h) { bool x = false, y = true; const KVAPI_RESULT r = h.GetFailsafeInfoOwn(x, a, y); flag = x && !y; return r; },
         3116, 2, 8, 12, {5, 2}, "", KVAPI_OK, GoldenRow::Script{Words({1, 70, 0}), 12}, [&] {
             // The flag folds two outputs into one. They start as false and true and must end as
             // true and false, so it is set only if the HAL has written both.
             EXPECT_TRUE(flag);
             EXPECT_EQ(a, 70);
         }},
        {"PHY speed read", [&](KvaHal& h) { return h.GetIpPhySpeed(4, flag, a); }, 3118, 2, 8, 8, {2, 4}, "", KVAPI_E_NOT_SUPPORTED},
        {"PHY flag set", [&](KvaHal& h) { return h.SetIpPhyFlag(4, true); }, 3118, 2, 16, 0, {5, 4, 1, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"PHY get 6", [&](KvaHal& h) { return h.IpPhyGet6(1, 7, a); }, 3118, 2, 12, 4, {6, 1, 7}, "", KVAPI_OK,
         GoldenRow::Script{Words({42}), 4}, [&] { EXPECT_EQ(a, 42); }},
        {"PHY set 7", [&](KvaHal& h) { return h.IpPhySet7(1, 2, 3); }, 3118, 2, 16, 0, {7, 1, 2, 3}, "", KVAPI_E_NOT_SUPPORTED},
        {"PHY get 8 kept code", [&](KvaHal& h) { return h.IpPhyGet8(1, 20, v64); }, 3118, 2, 12, 8, {8, 1, 20}, "", KVAPI_OK,
         GoldenRow::Script{Words({5, 1}), 8}, [&] { EXPECT_EQ(v64, 0x100000005); }},
        {"PHY flag 9", [&](KvaHal& h) { return h.IpPhySetFlag9(true); }, 3118, 2, 12, 0, {9, 2, 1}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP tx open", [&](KvaHal& h) { return h.IpTxGetVal1(a); }, 3119, 2, 8, 4, {1, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({11}), 4}, [&] { EXPECT_EQ(a, 11); }},
        {"IP tx cmd 3", [&](KvaHal& h) { return h.IpTxCmd3(5); }, 3119, 2, 12, 0, {3, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP tx flags", [&](KvaHal& h) { return h.IpTxGet4(5, a, b); }, 3119, 2, 12, 8, {4, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP tx cmd 5", [&](KvaHal& h) { return h.IpTxCmd5(5); }, 3119, 2, 12, 0, {5, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP tx set-up", [&](KvaHal& h) { ipPars = {}; return h.IpTxSetPars(5, ipPars, mac6, mac6); }, 3119, 2, 96, 0, {7, 2, 5, 0, 0, 0, 0, 0, 0}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP tx data", [&](KvaHal& h) { return h.IpTxWriteData(mac6, 3); }, 3119, 2, 15, 0, {8, 2, 3}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx open", [&](KvaHal& h) { return h.IpRxGet1(a); }, 3120, 2, 8, 4, {1, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({12}), 4}, [&] { EXPECT_EQ(a, 12); }},
        {"IP rx cmd 3", [&](KvaHal& h) { return h.IpRxCmd3(5); }, 3120, 2, 12, 0, {3, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx flags", [&](KvaHal& h) { return h.IpRxGet4(5, a, b); }, 3120, 2, 12, 8, {4, 2, 5}, "", KVAPI_OK,
         GoldenRow::Script{Words({0xFF, 0x3}), 8}, [&] {
             // Both words are cut down to the flags in 0xE: 0xFF leaves 0xE, and 0x3 leaves 0x2
             // because its lowest bit is dropped.
             EXPECT_EQ(a, 0xE);
             EXPECT_EQ(b, 0x2);
         }},
        {"IP rx cmd 5", [&](KvaHal& h) { return h.IpRxCmd5(5); }, 3120, 2, 12, 0, {5, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx type", [&](KvaHal& h) { return h.IpRxSet6(5, 1); }, 3120, 2, 16, 0, {6, 2, 5, 1}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx get 7", [&](KvaHal& h) { return h.IpRxGet7(5, a, b); }, 3120, 2, 12, 8, {7, 2, 5}, "", KVAPI_OK,
         GoldenRow::Script{Words({3, 44}), 8}, [&] {
             // Code 3 is accepted and passed on together with its value. The scripted-reply test
             // below shows code 1 being refused.
             EXPECT_EQ(a, 3);
             EXPECT_EQ(b, 44);
         }},
        {"IP rx get 8", [&](KvaHal& h) { return h.IpRxGet8(5, a); }, 3120, 2, 12, 4, {8, 2, 5}, "", KVAPI_OK,
         GoldenRow::Script{Words({9}), 4}, [&] { EXPECT_EQ(a, 9); }},
        {"IP rx statistics", [&](KvaHal& h) { return h.IpRxGetInfo(5, stat); }, 3120, 2, 12, 208, {14, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx set-up", [&](KvaHal& h) { ipPars = {}; return h.IpRxSetPars(5, ipPars); }, 3120, 2, 124, 0, {16, 2, 5}, "", KVAPI_E_NOT_SUPPORTED},
        {"IP rx status", [&](KvaHal& h) { return h.IpRxGetStatus(5, ipPars); }, 3120, 2, 12, 20, {17, 2, 5}, "", KVAPI_OK,
         GoldenRow::Script{Words({1, 4, 5, 7, drv1080i50}), 20}, [&] {
             // The five reply words land in separate fields of the parameter record, and the last
             // one is translated from the driver's number for the standard.
             EXPECT_EQ(ipPars.m_Protocol, 1);
             EXPECT_EQ(ipPars.m_FecNumRows, 4);
             EXPECT_EQ(ipPars.m_FecNumCols, 5);
             EXPECT_EQ(ipPars.m_NumTpPerIp, 7);
             EXPECT_EQ(ipPars.m_IpProfile.m_VidStd, KVAPI_VIDSTD_1080I50);
         }},
        // The decoding of the frame replies, scripted so that every field carries a value of its own.
        {"last frame decoding", [&](KvaHal& h) { return h.GetLastFrame(2, w64[0], 100); }, 3127, 2, 24, 8, {1, 2, -1, -1, 100, 0}, "", KVAPI_OK,
         GoldenRow::Script{Words({77, 1}), 8}, [&] { EXPECT_EQ(w64[0], 0x10000004D); }},
        {"frame value 10", [&](KvaHal& h) { return h.GetFrameValue10(a); }, 3127, 2, 8, 4, {10, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({10}), 4}, [&] { EXPECT_EQ(a, 10); }},
        {"frame value 11", [&](KvaHal& h) { return h.GetFrameValue11(a); }, 3127, 2, 8, 4, {11, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({11}), 4}, [&] { EXPECT_EQ(a, 11); }},
        {"frame value 12", [&](KvaHal& h) { return h.GetFrameValue12(a); }, 3127, 2, 8, 4, {12, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({12}), 4}, [&] { EXPECT_EQ(a, 12); }},
        {"frame cmd 13", [&](KvaHal& h) { return h.FrameCmd13(4); }, 3127, 2, 12, 0, {13, 2, 4}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"frame cmd 14", [&](KvaHal& h) { return h.FrameCmd14(7); }, 3127, 2, 12, 0, {14, 2, 0}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"frame cmd 14 mode", [&](KvaHal& h) { return h.FrameCmd14Mode(2); }, 3127, 2, 12, 0, {14, 2, 1}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"frame standard decoding", [&](KvaHal& h) { return h.GetFrameVidStd(a, b); }, 3127, 2, 8, 8, {15, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({drv1080i50, 16}), 8}, [&] {
             // Only the first word is a video standard and gets translated. The second is handed
             // on as it is.
             EXPECT_EQ(a, KVAPI_VIDSTD_1080I50);
             EXPECT_EQ(b, 16);
         }},
        {"frame interrupt decoding", [&](KvaHal& h) { w64[3] = 5; return h.WaitFrameInterrupt(2, w64[0], 100, w64[1], w64[2], w64[3], a); },
         3127, 2, 24, 40, {25, 2, 5, 0, 100, 0}, "", KVAPI_OK, GoldenRow::Script{Words({6, 0, 1000, 0, 2000, 0, 9, 0, 1}), 40}, [&] {
             // The fourth 64-bit value works in both directions: 5 goes out in the request as {5,
             // 0}, and 9 comes back in its place. Each pair of reply words is one value with the
             // low word first, and the ninth word is the last output.
             EXPECT_EQ(w64[0], 6);
             EXPECT_EQ(w64[1], 1000);
             EXPECT_EQ(w64[2], 2000);
             EXPECT_EQ(w64[3], 9);
             EXPECT_EQ(a, 1);
         }},
        {"genlock state", [&](KvaHal& h) { return h.GetGenlockState(a, b); }, 3131, 2, 0, 8, {}, "", KVAPI_OK,
         GoldenRow::Script{Words({3, drv1080i50}), 8}, [&] {
             // The state word is passed on unchanged, while the second word is translated into the
             // API's standard.
             EXPECT_EQ(a, 3);
             EXPECT_EQ(b, KVAPI_VIDSTD_1080I50);
         }},
        {"3136 write", [&](KvaHal& h) { return h.Fn3136Write(mac6, 3, 0x1FF); }, 3136, 2, 272, 0, {1, 2, 0x030201}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"3136 read", [&](KvaHal& h) { len = 0; return h.Fn3136Read(block, 1, 2, len); }, 3136, 2, 16, 260, {2, 2, 1, 2}, "", KVAPI_OK,
         GoldenRow::Script{[] { std::vector<uint8_t> r(260, 0); r[0] = 'k'; r[256] = 3; return r; }(), 260}, [&] {
             // The reply has 256 bytes of data followed by the length at byte 256, so the length
             // of 3 comes from behind the data.
             EXPECT_EQ(len, 3);
             EXPECT_EQ(block[0], 'k');
         }},
        {"3136 cmd 3", [&](KvaHal& h) { return h.Fn3136Cmd3(); }, 3136, 2, 8, 0, {3, 2}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"3139 read", [&](KvaHal& h) { len = 0; return h.Fn3139Read(1, big.data(), 4096, len); }, 3139, 2, 8, 4100, {2, 1}, "", KVAPI_OK,
         GoldenRow::Script{Sized(Words({2, 0x6261}), 4100), 4100}, [&] {
             // Here the length leads and the data begins at byte 4. 0x6261 lies in memory as 'a',
             // 'b', so the second byte is 'b'.
             EXPECT_EQ(len, 2);
             EXPECT_EQ(big[1], 'b');
         }},
        {"port modes", [&](KvaHal& h) { return h.GetPortModes(1, modes); }, 3139, 2, 8, 68, {3, 1}, "", KVAPI_OK,
         GoldenRow::Script{Words({2, 0, 1, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0}), 68}, [&] {
             // The reply is a count, eight indices and eight modes. Index 0 has mode 1, and index
             // 1 has mode 5, which reads as 0. Setting works the same way in the next row, where 7
             // is sent as 0.
             EXPECT_EQ(modes, (std::vector<int>{1, 0}));
         }},
        {"port modes set", [&](KvaHal& h) { return h.SetPortModes(1, {1, 2, 7}); }, 3139, 2, 76, 0,
         {4, 1, 3, 0, 1, 2, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"matrix exclusive", [&](KvaHal& h) { return h.MatrixExclusiveAccess(1, 0); }, 3140, 2, 12, 0, {0, 2, 1}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"matrix probe", [&](KvaHal& h) { return h.MatrixExclusiveAccess(3, 4); }, 3140, 2, 12, 0, {0, 4, 3}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"matrix state", [&](KvaHal& h) { return h.GetMatrixState(a); }, 3140, 2, 8, 4, {1, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({6}), 4}, [&] { EXPECT_EQ(a, 6); }},
        {"matrix state set", [&](KvaHal& h) { return h.SetMatrixState(5); }, 3140, 2, 12, 0, {2, 2, 5}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"matrix standard", [&](KvaHal& h) { return h.GetMatrixVidStd(a); }, 3140, 2, 8, 4, {3, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({drv1080i50}), 4}, [&] { EXPECT_EQ(a, KVAPI_VIDSTD_1080I50); }},
        {"matrix standard set", [&](KvaHal& h) { return h.SetMatrixVidStd(KVAPI_VIDSTD_1080I50); }, 3140, 2, 12, 0, {4, 2, drv1080i50}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"driver command", [&](KvaHal& h) { len = 8; return h.DriverCommand(mac6, 3, block, len, 9); }, 3141, 2, 23, 12, {0, 2, 3, 8, 9}, "", KVAPI_OK,
         GoldenRow::Script{Words({2, 0x7A7A}), 8}, [&] {
             // The length goes in as the room of 8 and comes back as the 2 bytes delivered. The
             // driver-read row below reports 9 bytes for the same room and must fail.
             EXPECT_EQ(len, 2);
             EXPECT_EQ(block[0], 'z');
         }},
        {"driver read", [&](KvaHal& h) { len = 8; return h.DriverRead3141(1, block, len, 9); }, 3141, 2, 16, 12, {1, 1, 8, 9}, "", KVAPI_E_DEV_DRIVER,
         GoldenRow::Script{Words({9}), 4}},
        {"3141 values", [&](KvaHal& h) { return h.GetFn3141Values(a, b, c, d); }, 3141, 2, 8, 16, {2, 2}, "", KVAPI_OK,
         GoldenRow::Script{Words({1, 2, 3, 4}), 16}, [&] { EXPECT_EQ(d, 4); }},
        {"3141 cmd 3", [&](KvaHal& h) { return h.Fn3141Cmd3(1); }, 3141, 2, 8, 0, {3, 1}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"3141 cmd 3 own", [&](KvaHal& h) { return h.Fn3141Cmd3Own(); }, 3141, 2, 8, 0, {3, 2}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"3142 exclusive", [&](KvaHal& h) { return h.Fn3142ExclusiveAccess(1, 1); }, 3142, 2, 12, 0, {0, 1, 1}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"3142 cmd 1", [&](KvaHal& h) { return h.Fn3142Cmd1(1, true); }, 3142, 2, 12, 0, {1, 1, 1}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"3142 get 3", [&](KvaHal& h) { return h.Fn3142Get3(1, a, b, c); }, 3142, 2, 8, 20, {3, 1}, "", KVAPI_OK,
         GoldenRow::Script{Words({0, 0, 8, 12, 16}), 20}, [&] {
             // The last three reply words come out in reverse order: 16 is the first output, 12
             // the second and 8 the third.
             EXPECT_EQ(a, 16);
             EXPECT_EQ(b, 12);
             EXPECT_EQ(c, 8);
         }},
        {"3142 cmd 4", [&](KvaHal& h) { return h.Fn3142Cmd4(1, 2, 3); }, 3142, 2, 16, 0, {4, 1, 2, 3}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
        {"3142 read", [&](KvaHal& h) { return h.Fn3142Read(1, block, 5, 4); }, 3142, 2, 16, 8, {5, 1, 5, 4}, "", KVAPI_OK,
         GoldenRow::Script{Words({0, 0x44434241}), 8}, [&] { EXPECT_EQ(block[3], 'D'); }},
        {"3142 write", [&](KvaHal& h) { return h.Fn3142Write(1, mac6, 5, 4); }, 3142, 2, 20, 0, {6, 1, 5, 4, 0x04030201}, "", KVAPI_OK, GoldenRow::Script{{}, 0}},
    };
    for (const GoldenRow& row : rows_) {
        SCOPED_TRACE(row.what);
        // Each row starts with an empty trace, so the last entry after the call belongs to that
        // row.
        m_Card->ClearTrace();
        // The script has to be in place before the call, and -1 leaves the sub-command open, so it
        // applies to whichever one the row sends.
        if (row.script)
            m_Card->ScriptNext(row.function, -1, kSimKvaOk, row.script->bytes, row.script->count);
        // EXPECT lets the remaining rows run after a mismatch, and SCOPED_TRACE tells which row it
        // was.
        EXPECT_EQ(row.call(p), row.result);
        if (row.check)
            row.check();
        const std::vector<SimKvaTraceEntry> trace = m_Card->Trace();
        // Taking the last element of an empty trace would be undefined, so this has to stop the
        // test.
        ASSERT_FALSE(trace.empty());
        // The last request is the one compared. A call that tries several functions, such as the
        // older device-information layouts, is thus judged by the one that finally answered.
        const SimKvaTraceEntry& e = trace.back();
        EXPECT_EQ(e.m_Function, row.function);
        EXPECT_EQ(e.m_Method, row.method);
        EXPECT_EQ(e.m_InSize, row.inSize);
        EXPECT_EQ(e.m_OutRoom, row.outRoom);
        // The comparison below copies as many words as the row lists, so a shorter request has to
        // stop the test before the iterator passes its end.
        ASSERT_GE(e.m_Words.size(), row.words.size());
        EXPECT_EQ(std::vector<int32_t>(e.m_Words.begin(), e.m_Words.begin() + static_cast<long>(row.words.size())), row.words);
        // Compared for every row, so a request without a name has to decode to an empty one.
        EXPECT_EQ(e.m_Name, row.name);
    }
    // The property request carries the SDK version after the name.
    m_Card->ClearTrace();
    // The 88 request bytes are 22 words. The last three are checked here because the table rows
    // compare just the leading ones.
    ASSERT_EQ(p.GetPropertyValue("PORT_COUNT", -1, -1, 0, 0, 0, -1, 1, v64), KVAPI_OK);
    EXPECT_EQ(v64, 5);
    const SimKvaTraceEntry e = m_Card->Trace().back();
    ASSERT_EQ(e.m_Words.size(), 22u);
    EXPECT_EQ(std::vector<int32_t>(e.m_Words.begin() + 19, e.m_Words.begin() + 22), (std::vector<int32_t>{5, 39, 0}));
}

// Replies the card does not model, scripted byte for byte, and what the HAL makes of them.
TEST_F(KvaHalSimCardTest, ScriptedRepliesAreDecodedWithinTheirByteCount)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    bool enabled = false;
    int speed = 0, code = 0, value = 0, status = 0, latched = 0;
    MacAddress mac;
    // Fills the reserved bytes with a pattern so that a write beyond the address would show.
    std::memset(mac.m_Reserved, 0xAA, sizeof(mac.m_Reserved));

    // Eight bytes are supplied but only six are reported, and the HAL has to go by the reported
    // count.
    m_Card->ScriptNext(3118, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 6);
    ASSERT_EQ(hal.GetMacAddress(0, mac), KVAPI_OK);
    EXPECT_EQ(mac.m_Mac[5], 6);
    EXPECT_EQ(mac.m_Reserved[0], 0xAA);  // only the six address bytes are written

    // The first word is the speed code and the second the enable. Code 5 reads as speed 6, and
    // code 9 below has no speed and reads as 0.
    m_Card->ScriptNext(3118, 2, 0, Words({5, 1}), 8);
    ASSERT_EQ(hal.GetIpPhySpeed(0, enabled, speed), KVAPI_OK);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(speed, 6);
    m_Card->ScriptNext(3118, 2, 0, Words({9, 0}), 8);
    ASSERT_EQ(hal.GetIpPhySpeed(0, enabled, speed), KVAPI_OK);
    EXPECT_EQ(speed, 0);

    // Every bit is set in the first word, so what remains is the mask 0x2E itself. The second,
    // 0x11, has no bit in common with that mask and reads as 0.
    m_Card->ScriptNext(3119, 4, 0, Words({-1, 0x11}), 8);
    ASSERT_EQ(hal.IpTxGet4(1, status, latched), KVAPI_OK);
    EXPECT_EQ(status, 0x2E);
    EXPECT_EQ(latched, 0);

    m_Card->ScriptNext(3120, 7, 0, Words({1, 9}), 8);
    // Code 1 is not accepted in this reply, and the failure is an internal error although the card
    // reported success.
    EXPECT_EQ(hal.IpRxGet7(1, code, value), KVAPI_E_INTERNAL);

    // A reply shorter than its layout is a bad reply.
    m_Card->ScriptNext(3118, 2, 0, Words({5}), 4);
    EXPECT_EQ(hal.GetIpPhySpeed(0, enabled, speed), KVAPI_E_DEV_DRIVER);
    // Eight of the sixteen bytes of a version reply. The outputs start at 0 and must be set to -1,
    // so a caller cannot take the two words that did arrive for a version.
    m_Card->ScriptNext(3103, -1, 0, Words({4, 28}), 8);
    int v[4] = {};
    EXPECT_EQ(hal.GetDriverVersion(v[0], v[1], v[2], v[3]), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(v[0], -1);

    // A property string without its NUL, a negative row count, a negative VPD length, port-map rows
    // outside 1..256: nothing is copied or stored.
    std::vector<uint8_t> noNul(100, 'A');
    // All 100 bytes of the reply are letters, so no end of the string lies within it. The 'z'
    // pattern in the caller's buffer shows whether anything was copied before the check.
    m_Card->ScriptNext(3147, -1, 0, noNul, 100);
    char text[128];
    std::memset(text, 'z', sizeof(text));
    int len = 128;
    EXPECT_EQ(hal.GetPropertyString("NAME", -1, -1, 0, 0, 0, -1, text, len), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(text[0], 'z');

    PropertyTableRow rows[2];
    int numRows = 7;
    // A negative count must be refused before it is used as a loop limit or stored, so the 7 from
    // before the call stays.
    m_Card->ScriptNext(3148, -1, 0, Words({-3, 0}), 8);
    EXPECT_EQ(hal.GetTable(-1, -1, 0, 0, 0, -1, "SUB_PORT_MAP", 2, rows, numRows), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(numRows, 7);

    // The values directly below and above the accepted range of 1 to 256.
    for (int badPort : {0, 257}) {
        std::vector<SubDvcPortMapEntry> map;
        // The reply is two head words and two rows of four words, 40 bytes in all. The first row
        // is valid and the second is not, so the empty map shows that the rows are checked before
        // the first one is stored.
        m_Card->ScriptNext(3148, -1, 0, Words({2, 0, 1, 0, 1, 0, badPort, 0, 2, 0}), 40);
        EXPECT_EQ(hal.GetSubDvcPortMap(2100, 0, map), KVAPI_E_DEV_DRIVER) << badPort;
        EXPECT_TRUE(map.empty());
    }
    std::vector<SubDvcPortMapEntry> map;
    // One row, 8 + 16 bytes. The 3 in its first column makes the table three entries long and
    // fills the last one. An entry that no row names, such as the first, has port -1, and the
    // sub-device is the one asked for.
    m_Card->ScriptNext(3148, -1, 0, Words({1, 0, 3, 0, 2, 0}), 24);
    ASSERT_EQ(hal.GetSubDvcPortMap(2100, 1, map), KVAPI_OK);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[2].m_Port, 2);
    EXPECT_EQ(map[2].m_SubPort, 1);
    EXPECT_EQ(map[2].m_SubDevice, 1);
    EXPECT_EQ(map[0].m_Port, -1);

    char vpd[8];
    std::memset(vpd, 'q', sizeof(vpd));
    len = 8;
    // A length of -1 is reported as a read failure of the EEPROM. Neither the caller's length nor
    // the buffer may change.
    m_Card->ScriptNext(3102, 1, 0, Words({-1}), 4);
    EXPECT_EQ(hal.VpdRead(1, "PN", vpd, len, -1), KVAPI_E_EEPROM_READ);
    EXPECT_EQ(len, 8);
    EXPECT_EQ(vpd[0], 'q');
}

TEST_F(KvaHalSimCardTest, PropertyNameLimitsAndI2cLimitsSendNothing)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    int64_t v = 0;
    // The longest name that is sent. The card does not know it, so NOT_FOUND is the card's own
    // answer, and the trace proves that the name arrived whole.
    const std::string name49(49, 'N');
    m_Card->ClearTrace();
    EXPECT_EQ(hal.GetPropertyValue(name49.c_str(), -1, -1, 0, 0, 0, -1, 1, v), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(Last(3146).m_Name, name49);
    m_Card->ClearTrace();
    const std::string name50(50, 'N');
    // One character more is refused before a request is made. The table call below has the same
    // limit but a result of its own.
    EXPECT_EQ(hal.GetPropertyValue(name50.c_str(), -1, -1, 0, 0, 0, -1, 1, v), KVAPI_E_BUF_TOO_SMALL);
    PropertyTableRow rows[1];
    int n = 0;
    EXPECT_EQ(hal.GetTable(-1, -1, 0, 0, 0, -1, name50.c_str(), 1, rows, n), KVAPI_E_TOO_LONG);
    // One byte above the I2C limit of 512, which the reply room of 516 bytes in the table above
    // also reflects.
    std::vector<uint8_t> buf(513);
    EXPECT_EQ(hal.I2CRead(-1, 0x50, buf.data(), 513), KVAPI_E_INVALID_SIZE);
    EXPECT_EQ(hal.I2CWrite(-1, 0x50, buf.data(), 513), KVAPI_E_INVALID_SIZE);
    EXPECT_EQ(hal.I2CRead(-1, 0x50, nullptr, 4), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(hal.I2CRead(-1, 0x50, buf.data(), -1), KVAPI_E_INVALID_ARG);
    // The last argument is -1 in the calls that succeed, and 0 is refused.
    EXPECT_EQ(hal.I2CReadDevice(0x50, buf.data(), 4, 0), KVAPI_E_INVALID_ARG);
    // None of the calls since the trace was cleared may have reached the card: the limits are
    // checked before sending.
    EXPECT_TRUE(m_Card->Trace().empty());
    // An address the card has no device at fails as an I2C failure.
    EXPECT_EQ(hal.I2CRead(-1, 0x70, buf.data(), 4), KVAPI_E_I2C);
    // A write then a read through the EEPROM at 0x50.
    const uint8_t wr[3] = {8, 0x12, 0x34};
    // The first byte is the offset in the EEPROM and the other two are the data. Writing to 0x51
    // reaches the device at 0x50, as the table's write row shows in its request.
    ASSERT_EQ(hal.I2CWriteDevice(0x51, wr, 3, -1), KVAPI_OK);
    uint8_t rd[2] = {};
    // Writes the offset 8 again and then reads two bytes, which must be the 0x12 and 0x34 stored
    // there.
    ASSERT_EQ(hal.I2CWriteReadDevice(0x50, wr, 1, 0x51, rd, 2, -1), KVAPI_OK);
    EXPECT_EQ(rd[0], 0x12);
    EXPECT_EQ(rd[1], 0x34);
}

TEST_F(KvaHalSimCardTest, I2cBusLockBelongsToAHandle)
{
    KvaHal one, two;
    ASSERT_EQ(one.Open(0, -1, 0), KVAPI_OK);
    ASSERT_EQ(two.Open(0, -1, 0), KVAPI_OK);
    ASSERT_EQ(one.I2CLockDevice(100), KVAPI_OK);
    // The lock belongs to the first handle, so a second one has to wait and runs into its timeout,
    // even within one process.
    EXPECT_EQ(two.I2CLockDevice(30), KVAPI_E_TIMEOUT);
    EXPECT_EQ(two.I2CLock(1, 30), KVAPI_OK);  // another bus
    // Closing gives the lock back without an explicit unlock, and the same request from the other
    // handle now succeeds.
    one.Close();
    EXPECT_EQ(two.I2CLockDevice(30), KVAPI_OK);
}

TEST_F(KvaHalSimCardTest, IoConfigSetThroughOneHandleReadsBackThroughAnother)
{
    KvaHal one, two;
    ASSERT_EQ(one.Open(0, -1, 0), KVAPI_OK);
    ASSERT_EQ(two.Open(0, -1, 0), KVAPI_OK);
    IoConfigItem items[2];
    // The -1 fields are the ones the card has to fill in. The two items ask about different ports
    // and groups in one call, and each must get its own answer.
    items[0] = {1, KVAPI_IOCONFIG_IODIR, -1, -1, -1, -1};
    items[1] = {5, KVAPI_IOCONFIG_IOSTD, -1, -1, -1, -1};
    ASSERT_EQ(two.GetIoConfig(items, 2), KVAPI_OK);
    EXPECT_EQ(items[0].m_Value, KVAPI_IOCONFIG_INPUT);
    EXPECT_EQ(items[1].m_SubValue, KVAPI_IOCONFIG_1080I50);

    const IoConfigItem std720 = {2, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_HDSDI, KVAPI_IOCONFIG_720P50, -1, -1};
    // Set through one handle and read through the other, so the value must be kept by the card and
    // not by the handle.
    ASSERT_EQ(one.SetIoConfig(&std720, 1), KVAPI_OK);
    IoConfigItem back = {2, KVAPI_IOCONFIG_IOSTD, -1, -1, -1, -1};
    ASSERT_EQ(two.GetIoConfig(&back, 1), KVAPI_OK);
    EXPECT_EQ(back.m_Value, KVAPI_IOCONFIG_HDSDI);
    EXPECT_EQ(back.m_SubValue, KVAPI_IOCONFIG_720P50);
    // The port is counted from 1 here but from 0 in the request, as the table's IO-config rows
    // show. The caller's item must still say 2 afterwards.
    EXPECT_EQ(back.m_Port, 2);

    // Port 1 has no output capability; 12G is on no port of the default card.
    const IoConfigItem out = {1, KVAPI_IOCONFIG_IODIR, KVAPI_IOCONFIG_OUTPUT, KVAPI_IOCONFIG_OUTPUT, -1, -1};
    EXPECT_EQ(one.SetIoConfig(&out, 1), KVAPI_E_CONFIG);
    const IoConfigItem g12 = {1, KVAPI_IOCONFIG_IOSTD, KVAPI_IOCONFIG_12GSDI, KVAPI_IOCONFIG_2160P50, -1, -1};
    EXPECT_EQ(one.SetIoConfig(&g12, 1), KVAPI_E_CONFIG);
    IoConfigItem none = {1, KVAPI_IOCONFIG_GENLOCKED, -1, -1, -1, -1};
    // The card has no answer for this group on port 1, which is reported as unsupported and not as
    // a configuration error.
    EXPECT_EQ(one.GetIoConfig(&none, 1), KVAPI_E_NOT_SUPPORTED);
}

TEST_F(KvaHalSimCardTest, VpdReadWriteDeleteAndTheLengthRule)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    char buf[64];
    int len = 0;
    // A length of 0 asks for the size, and the HAL returns it in the same variable, here 8.
    ASSERT_EQ(hal.VpdRead(1, "PN", buf, len, -1), KVAPI_OK);  // size query: nothing copied
    EXPECT_EQ(len, 8);
    // The last request word is the room offered to the card. A size query with a two-character
    // keyword offers 63, and the longer keyword below offers 0xFFFF.
    EXPECT_EQ(Last(3102).m_Words[8], 63);
    len = 0;
    ASSERT_EQ(hal.VpdRead(1, "ID", nullptr, len, -1), KVAPI_OK);
    EXPECT_EQ(len, 36);
    len = 0;
    EXPECT_EQ(hal.VpdRead(1, "LONGKEY", nullptr, len, -1), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(Last(3102).m_Words[8], 0xFFFF);
    std::memset(buf, 'x', sizeof(buf));
    // Half of what the value needs. The call has to fail as a whole: no shortened copy, and the
    // length stays at 4.
    len = 4;
    EXPECT_EQ(hal.VpdRead(1, "PN", buf, len, -1), KVAPI_E_EEPROM_READ);  // longer than the caller's room
    EXPECT_EQ(len, 4);
    EXPECT_EQ(buf[0], 'x');
    len = 8;
    // The room matches exactly and eight bytes are copied with no terminator, so the ninth byte
    // keeps its pattern. The string has to be built with an explicit length.
    ASSERT_EQ(hal.VpdRead(1, "PN", buf, len, -1), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 8), "KVA-2100");
    EXPECT_EQ(buf[8], 'x');

    ASSERT_EQ(hal.VpdWrite(2, "ZZ", "hello", 5, 0, -1), KVAPI_OK);
    len = 16;
    ASSERT_EQ(hal.VpdRead(2, "ZZ", buf, len, -1), KVAPI_OK);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Deletes what was written above. Reading the keyword again then fails and leaves both length
    // and buffer alone, and a second delete finds nothing.
    ASSERT_EQ(hal.VpdDelete(2, "ZZ", -1), KVAPI_OK);
    std::memset(buf, 'x', sizeof(buf));
    len = 16;
    EXPECT_EQ(hal.VpdRead(2, "ZZ", buf, len, -1), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(len, 16);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(hal.VpdDelete(2, "ZZ", -1), KVAPI_E_NOT_FOUND);

    m_Card->ClearTrace();
    // Four argument errors follow: a first argument of 0, a last argument of 0, a keyword of
    // sixteen characters and missing data with a length of 3. The empty trace after them shows
    // that none was sent.
    EXPECT_EQ(hal.VpdRead(0, "PN", buf, len, -1), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(hal.VpdRead(1, "PN", buf, len, 0), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(hal.VpdRead(1, "SIXTEEN-CHARACTE", buf, len, -1), KVAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(hal.VpdWrite(1, "PN", nullptr, 3, 0, -1), KVAPI_E_INVALID_ARG);
    EXPECT_TRUE(m_Card->Trace().empty());
    len = 8;
    EXPECT_EQ(hal.VpdReadRaw(0, buf, 510, len, -1), KVAPI_E_INVALID_ARG);  // outside the raw area
}

TEST_F(KvaHalSimCardTest, ExclusiveAccessBelongsToAHandle)
{
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    IKvHal* r1 = nullptr;
    IKvHal* r2 = nullptr;
    ASSERT_EQ(card.OpenInstance(&r1, 0, 0), KVAPI_OK);
    ASSERT_EQ(card.OpenInstance(&r2, 0, 0), KVAPI_OK);
    std::unique_ptr<IKvHal> holder(r1), other(r2);
    // Operation 3 asks whether a port is free without taking it. The card handle has no port of
    // its own, so the second argument names it.
    EXPECT_EQ(card.ExclusiveAccess(3, 0), KVAPI_OK);
    // Operation 1 takes the handle's own port. Both instances are on port 0, so the next line
    // shows that the owner is the handle and not the port number.
    ASSERT_EQ(holder->ExclusiveAccess(1, -1), KVAPI_OK);
    EXPECT_EQ(other->ExclusiveAccess(1, -1), KVAPI_E_IN_USE);
    EXPECT_EQ(card.ExclusiveAccess(3, 0), KVAPI_E_IN_USE);
    // The handle that holds the port is told it is free, whereas the card handle above gets IN_USE
    // for the same question.
    EXPECT_EQ(holder->ExclusiveAccess(3, 0), KVAPI_OK);  // its own port
    EXPECT_EQ(other->ExclusiveAccess(2, -1), KVAPI_E_IN_USE);  // the mapped result even on a busy port
    EXPECT_EQ(holder->ExclusiveAccess(9, -1), KVAPI_E_NOT_SUPPORTED);
    // Closing releases the port without an explicit give-back, so the probe, the take and the
    // give-back that follow all succeed.
    holder->Close();
    EXPECT_EQ(card.ExclusiveAccess(3, 0), KVAPI_OK);
    EXPECT_EQ(other->ExclusiveAccess(1, -1), KVAPI_OK);
    EXPECT_EQ(other->ExclusiveAccess(2, -1), KVAPI_OK);

    // Marks port 3 as held by somebody other than the handles of this test, and the probe must
    // report it like any other busy port.
    m_Card->Card().SetHeldElsewhere(3, true);
    EXPECT_EQ(card.ExclusiveAccess(3, 3), KVAPI_E_IN_USE);
}

TEST_F(KvaHalSimCardTest, StatusWordsMapToResults)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    // Covers both ends of the mapping: 0xE0000077 has no result of its own and falls back to the
    // general driver error, and 1617, which lacks the 0xE0000000 pattern of the others, counts as
    // a communication failure.
    const struct {
        uint32_t status;
        KVAPI_RESULT result;
    } cases[] = {{0xE0000004u, KVAPI_E_INVALID_ARG}, {0xE0000005u, KVAPI_E_NOT_SUPPORTED},
                 {0xE0000006u, KVAPI_E_NOT_FOUND},   {0xE0000007u, KVAPI_E_TIMEOUT},
                 {0xE0000009u, KVAPI_E_CONFIG},      {0xE000000Au, KVAPI_E_IN_USE},
                 {0xE0000011u, KVAPI_E_NOT_STARTED}, {0xE0000014u, KVAPI_E_BUF_TOO_SMALL},
                 {0xE0000077u, KVAPI_E_DEV_DRIVER},  {1617u, KVAPI_E_COMMUNICATION}};
    for (const auto& c : cases) {
        // This request carries no data in either direction, so its result depends on the status
        // word alone.
        m_Card->ScriptNext(3109, -1, c.status);
        EXPECT_EQ(hal.UnsubscribeEvents(), c.result) << std::hex << c.status;
    }
    // The exclusive-access rule: the busy status is IN_USE, anything else the mapped result.
    m_Card->ScriptNext(3144, -1, 0xE0000007u);
    EXPECT_EQ(hal.SetClkSource(1, 0), KVAPI_E_TIMEOUT);
    // No script is left at this point, so this is the card's own answer to the request.
    EXPECT_EQ(hal.SetClkSource(5, 0), KVAPI_E_NOT_SUPPORTED);
}

TEST_F(KvaHalSimCardTest, DeviceInformationFallsBackToOlderLayouts)
{
    KvaHal hal;
    ASSERT_EQ(hal.Open(0, -1, 0), KVAPI_OK);
    KvaDeviceInfo current;
    // Read in the newest layout first, as the reference for what the older layouts must still
    // deliver.
    ASSERT_EQ(hal.GetDeviceInfo(current), KVAPI_OK);

    m_Card->Card().SetDeviceInfoLayout(static_cast<int>(kKvaCodeDeviceInfo2));
    KvaDeviceInfo second;
    ASSERT_EQ(hal.GetDeviceInfo(second), KVAPI_OK);
    EXPECT_EQ(second.m_FwPackageVersion, -1);
    EXPECT_EQ(second.m_PcieInfo[2], second.m_PcieInfo[0]);
    EXPECT_EQ(second.m_Serial, current.m_Serial);

    m_Card->Card().SetDeviceInfoLayout(3132);
    KvaDeviceInfo third;
    ASSERT_EQ(hal.GetDeviceInfo(third), KVAPI_OK);
    EXPECT_EQ(third.m_FwPackageVersion, -1);
    EXPECT_EQ(third.m_TypeNumber, 2100);
    EXPECT_EQ(third.m_Serial, current.m_Serial);
    EXPECT_EQ(third.m_PcieInfo[0], 0);

    m_Card->Card().SetDeviceInfoLayout(3101);
    // Cleared so that the requests of a single call can be counted below.
    m_Card->ClearTrace();
    KvaDeviceInfo first;
    ASSERT_EQ(hal.GetDeviceInfo(first), KVAPI_OK);
    EXPECT_EQ(first.m_SubDevice, 0);
    EXPECT_EQ(first.m_FwPackageVersion, -1);
    EXPECT_EQ(first.m_HwRevision, current.m_HwRevision);
    EXPECT_EQ(first.m_FwVariant, current.m_FwVariant);
    EXPECT_EQ(first.m_Serial, current.m_Serial);
    for (int w : first.m_PcieInfo)
        EXPECT_EQ(w, 0);
    // Four requests for one call, although earlier calls had already fallen back: each call starts
    // again with the newest layout and works its way down.
    EXPECT_EQ(m_Card->Trace().size(), 4u);  // 3143, 0xB02C7106, 3132, 3101

    // Any other failure zero-fills the record.
    m_Card->ScriptNext(3143, -1, 0xE0000007u);
    m_Card->Card().SetDeviceInfoLayout(3143);
    // A timeout is not a sign of an older driver, so no other layout is tried. The record still
    // held the values of the previous call and must now be zero.
    EXPECT_EQ(hal.GetDeviceInfo(first), KVAPI_E_TIMEOUT);
    EXPECT_EQ(first.m_TypeNumber, 0);
}

TEST_F(KvaHalSimCardTest, EventsCompleteAbortAndEndWithTheCard)
{
    KvaHal card;
    ASSERT_EQ(card.Open(0, -1, 0), KVAPI_OK);
    IKvHal* raw = nullptr;
    ASSERT_EQ(card.OpenInstance(&raw, -1, 1), KVAPI_OK);
    std::unique_ptr<IKvHal> watcher(raw);
    ASSERT_EQ(watcher->SubscribeEvents(-1), KVAPI_OK);
    std::unique_ptr<IXpAsyncIoCtl> request(GetXp()->CreateAsyncIoCtl());
    ASSERT_EQ(watcher->GetEventRequest(request.get()), KVAPI_OK);

    int kind = 0, value = 0, value2 = 0;
    // Each row is an injected event and its decoding. Type 4 becomes kind 16 with the port counted
    // from 1, so port 2 reads 3. Type 1 becomes kind 4, where 1 reads as 2 and 2 reads as 1. Type
    // 2 becomes kind 8. A 3 under type 1 and the type 7 are refused.
    const struct {
        int32_t type, a, b;
        int kind, value, value2;
        KVAPI_RESULT result;
    } events[] = {{4, 2, 3, 16, 3, 3, KVAPI_OK},  {1, 1, 0, 4, 2, 0, KVAPI_OK}, {1, 2, 0, 4, 1, 0, KVAPI_OK},
                  {2, 1, 0, 8, 1, 0, KVAPI_OK},   {1, 3, 0, 0, 0, 0, KVAPI_E_DEV_DRIVER},
                  {7, 0, 0, 0, 0, 0, KVAPI_E_DEV_DRIVER}};
    for (const auto& ev : events) {
        ASSERT_TRUE(KvapiSucceeded(watcher->IoCtlAsync(request.get())));
        // The event must not be injected before the card holds the wait, or it would find nobody
        // to deliver to. The same loop stands before each later step that ends a wait.
        while (m_Card->PendingEventWaits() == 0)
            std::this_thread::yield();
        // InjectEvent returns how many waits it completed.
        EXPECT_EQ(m_Card->InjectEvent(ev.type, ev.a, ev.b), 1);
        ASSERT_EQ(watcher->WaitAsync(request.get()), KVAPI_OK);
        EXPECT_EQ(watcher->DecodeEvent(request.get(), kind, value, value2), ev.result);
        // The outputs are compared for the refused events too. They follow rows that left other
        // values behind, so the zeros show that a failed decode resets them.
        EXPECT_EQ(kind, ev.kind);
        EXPECT_EQ(value, ev.value);
        EXPECT_EQ(value2, ev.value2);
    }

    // A subscription for port events only lets type 4 through.
    ASSERT_EQ(watcher->SubscribeEvents(0x4), KVAPI_OK);
    ASSERT_TRUE(KvapiSucceeded(watcher->IoCtlAsync(request.get())));
    while (m_Card->PendingEventWaits() == 0)
        std::this_thread::yield();
    // The event for kind 16 is not subscribed and completes nothing. The wait stays pending, and
    // the type 1 event on the next line is the one that ends it.
    EXPECT_EQ(m_Card->InjectEvent(4, 0, 1), 0);
    EXPECT_EQ(m_Card->InjectEvent(1, 1, 0), 1);
    ASSERT_EQ(watcher->WaitAsync(request.get()), KVAPI_OK);

    // Aborted: the card sees the cancel.
    ASSERT_TRUE(KvapiSucceeded(watcher->IoCtlAsync(request.get())));
    while (m_Card->PendingEventWaits() == 0)
        std::this_thread::yield();
    ASSERT_EQ(watcher->AbortAsync(request.get()), KVAPI_OK);
    // Waiting for an aborted request succeeds, because the request did end. That it carries no
    // event shows up only when it is decoded.
    EXPECT_EQ(watcher->WaitAsync(request.get()), KVAPI_OK);
    EXPECT_EQ(watcher->DecodeEvent(request.get(), kind, value, value2), KVAPI_E_DEV_DRIVER);
    EXPECT_EQ(m_Card->CancelledEventWaits(), 1);
    // After the abort the request is prepared again before it is used for the next wait.
    ASSERT_EQ(watcher->GetEventRequest(request.get()), KVAPI_OK);
    EXPECT_EQ(m_Card->PendingEventWaits(), 0u);

    // Ended by the removal of the card; after it nothing hangs and requests fail.
    ASSERT_TRUE(KvapiSucceeded(watcher->IoCtlAsync(request.get())));
    while (m_Card->PendingEventWaits() == 0)
        std::this_thread::yield();
    // Removing the card ends the pending wait with an event of its own, so a thread blocked in
    // WaitAsync comes back. It decodes as kind 4 with value 1, the same as an injected type 1
    // event with 2.
    SimHardware::RemoveAll();
    ASSERT_EQ(watcher->WaitAsync(request.get()), KVAPI_OK);
    ASSERT_EQ(watcher->DecodeEvent(request.get(), kind, value, value2), KVAPI_OK);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(value, 1);
    int v[4];
    // A handle that was open when the card went fails with a communication error, while a new Open
    // finds no card at all.
    EXPECT_EQ(card.GetDriverVersion(v[0], v[1], v[2], v[3]), KVAPI_E_COMMUNICATION);
    // A new wait must not be reported as pending, because nothing would ever complete it.
    EXPECT_NE(watcher->IoCtlAsync(request.get()), KVAPI_OK_PENDING);
    EXPECT_EQ(KvaHal().Open(0, -1, 0), KVAPI_E_NOT_FOUND);
}

TEST_F(KvaHalSimCardTest, ThreadsShareHandlesWhileHandlesOpenCloseAndTheCardGoes)
{
    // Used by three threads at once and declared before them, so it outlives the joins at the end.
    KvaHal shared;
    ASSERT_EQ(shared.Open(0, -1, 0), KVAPI_OK);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            // Each thread has its own outputs, so the handle is the one thing they share. The
            // results are ignored because the card may go away between any two calls.
            int64_t v = 0;
            int a, b, c, d;
            while (!stop.load()) {
                shared.GetPropertyValue("PORT_COUNT", -1, -1, 0, 0, 0, -1, 1, v);
                shared.GetDriverVersion(a, b, c, d);
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        // The number is captured by value because the loop variable changes and ends while the
        // threads are still running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30 && !stop.load(); ++i) {
                KvaHal own;
                // Opens card 0 on port t. After the card has been removed this fails, and the loop
                // simply runs through its remaining turns.
                if (KvapiFailed(own.Open(0, t, 0)))
                    continue;
                own.ExclusiveAccess(1, -1);
                IoConfigItem item = {t + 1, KVAPI_IOCONFIG_IOSTD, -1, -1, -1, -1};
                own.GetIoConfig(&item, 1);
                // Both threads compete for the same lock, so the wait is kept short and may time
                // out. The handle is destroyed at the end of each turn, often while the other
                // thread is using its own.
                own.I2CLockDevice(5);
                own.I2CUnlockDevice();
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The card is removed while the threads may be in the middle of a request. The pause that
    // follows lets them go on calling into the missing card before they are told to stop.
    SimHardware::RemoveAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    // Destroying a thread that has not been joined ends the program, so nothing between starting
    // the threads and this loop may leave the test early, an ASSERT included.
    for (std::thread& t : threads)
        t.join();
    int a, b, c, d;
    // After all the concurrent use, the shared handle must still report the missing card in the
    // ordinary way.
    EXPECT_EQ(shared.GetDriverVersion(a, b, c, d), KVAPI_E_COMMUNICATION);
}

}  // namespace
