/*
 * Checks the demodulator side of IKvHal by putting RecordingClient behind a RegisterSpaceHal and
 * comparing what it was told with what the HAL was asked. The fixture installs the client through
 * SetDemodSvcClientFactory, so the tests never hold the instance and read its static members
 * instead. Forwards() supplies a table of HAL calls paired with the text line the client should
 * log. The same table runs once with the client installed, expecting its result back, and once
 * with no factory, expecting "not supported". Opening a session and null parameter sets have tests
 * of their own because they do more than pass a call on.
 */
#include "device/KvHal.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "device/KvHalTestSupport.h"

namespace {

// Records every call with its arguments and answers a result of its own, so a test sees that a HAL
// body reached the right operation, unchanged, and passed its answer back.
class RecordingClient final : public IDemodSvcClient {
public:
    // Static because the HAL obtains the client through the factory and a test has no pointer to
    // it. The log therefore outlives each instance and test, and has to be cleared before a call
    // whose entries are counted.
    static inline std::vector<std::string> s_Calls;
    // One answer shared by all operations; a test cannot make the first call of a sequence succeed
    // and the second fail.
    static inline KVAPI_RESULT s_Result = 0x1234;
    static inline int s_Version[4] = {3, 2, 0, 0};

    static IDemodSvcClient* Create() { return new RecordingClient(); }

    // Builds one log line from the name and the arguments, each preceded by a single space:
    // Rec("SetErrorStatMode", 1, 2) stores "SetErrorStatMode 1 2". A bool prints as 1 or 0 since
    // boolalpha is not set. Str() has to keep to the same layout.
    template <typename... Args>
    KVAPI_RESULT Rec(const char* name, const Args&... args)
    {
        std::ostringstream s;
        s << name;
        ((s << ' ' << args), ...);
        s_Calls.push_back(s.str());
        return s_Result;
    }
    // Turns a pointer into one the stream prints as an address. Without it a uint8_t pointer would
    // be printed as a zero-terminated string, and the three-byte message used below has no
    // terminator.
    static const void* P(const void* p) { return p; }

    KVAPI_RESULT OpenSession(int64_t serial, int port, int type) override { return Rec("OpenSession", serial, port, type); }
    // Fills the outputs from s_Version whatever s_Result says, and logs the bare name without
    // arguments.
    KVAPI_RESULT GetServiceVersion(int& a, int& b, int& c, int& d) override
    {
        a = s_Version[0];
        b = s_Version[1];
        c = s_Version[2];
        d = s_Version[3];
        return Rec("GetServiceVersion");
    }
    KVAPI_RESULT CheckServiceVersion(int a, int b, int c, int d) override
    {
        return Rec("CheckServiceVersion", a, b, c, d);
    }
    // The parameters arrive by reference, so logging &pars shows whether the HAL handed over the
    // caller's own object or a copy. The callback needs the cast because a function pointer does
    // not convert to const void* implicitly and would be streamed as a bool.
    KVAPI_RESULT BlindScan(KvBlindScanCallback cb, void* user, const KvDemodPars& pars, int64_t step, int64_t start,
                           int64_t end) override
    {
        return Rec("BlindScan", P(reinterpret_cast<const void*>(cb)), P(user), P(&pars), step, start, end);
    }
    KVAPI_RESULT CancelBlindScan() override { return Rec("CancelBlindScan"); }
    KVAPI_RESULT GetConstellationPoints(int n, KvConstPoint* p, int s) override
    {
        return Rec("GetConstellationPoints", n, P(p), s);
    }
    KVAPI_RESULT GetDemodControl(KvDemodPars* p) override { return Rec("GetDemodControl", P(p)); }
    // The suffix 4 keeps this overload apart from the pointer one in the log. The address of the
    // first reference stands for the call.
    KVAPI_RESULT GetDemodControl(int& a, int&, int&, int&) override { return Rec("GetDemodControl4", P(&a)); }
    KVAPI_RESULT SetDemodControl(const KvDemodPars& p) override { return Rec("SetDemodControl", P(&p)); }
    KVAPI_RESULT SetDemodControl(int a, int b, int c, int d) override { return Rec("SetDemodControl4", a, b, c, d); }
    KVAPI_RESULT RegisterEventSink(IDemodEventSink* s, int64_t m) override { return Rec("RegisterEventSink", P(s), m); }
    KVAPI_RESULT SetEqualiser(int v) override { return Rec("SetEqualiser", v); }
    KVAPI_RESULT GetStatistics(int n, KvStatistic* s) override { return Rec("GetStatistics", n, P(s)); }
    KVAPI_RESULT GetSupportedStatistics(int& n, KvStatistic*& s) override
    {
        return Rec("GetSupportedStatistics", P(&n), P(&s));
    }
    KVAPI_RESULT LnbSendBurst(int v) override { return Rec("LnbSendBurst", v); }
    KVAPI_RESULT LnbSendDiseqcMsg(const uint8_t* m, int n, uint8_t* r, int& rn) override
    {
        return Rec("LnbSendDiseqcMsg", P(m), n, P(r), P(&rn));
    }
    KVAPI_RESULT LnbEnable(bool v) override { return Rec("LnbEnable", v); }
    KVAPI_RESULT LnbEnableTone(bool v) override { return Rec("LnbEnableTone", v); }
    KVAPI_RESULT LnbSetVoltage(int v) override { return Rec("LnbSetVoltage", v); }
    KVAPI_RESULT SetEnable(bool v) override { return Rec("SetEnable", v); }
    KVAPI_RESULT GetStreamSelDvbT2(DvbT2Sel& s) override { return Rec("GetStreamSelDvbT2", P(&s)); }
    KVAPI_RESULT GetStreamSelDvbC2(DvbC2Sel& s) override { return Rec("GetStreamSelDvbC2", P(&s)); }
    KVAPI_RESULT SetStreamSelDvbT2(const DvbT2Sel& s) override { return Rec("SetStreamSelDvbT2", P(&s)); }
    KVAPI_RESULT SetStreamSelDvbC2(const DvbC2Sel& s) override { return Rec("SetStreamSelDvbC2", P(&s)); }
    KVAPI_RESULT SpectrumScan(KvSpectrumScanCallback cb, void* user, int type, int64_t step, int64_t start,
                              int64_t end) override
    {
        return Rec("SpectrumScan", P(reinterpret_cast<const void*>(cb)), P(user), type, step, start, end);
    }
    KVAPI_RESULT CancelSpectrumScan() override { return Rec("CancelSpectrumScan"); }
    KVAPI_RESULT Tune(int64_t f, const KvDemodPars& p) override { return Rec("Tune", f, P(&p)); }
    // Logged as Tune5, so a HAL body that picks the wrong Tune overload produces a different line.
    KVAPI_RESULT Tune(int64_t f, int t, int a, int b, int c) override { return Rec("Tune5", f, t, a, b, c); }
    KVAPI_RESULT GetTunerFrequency(int64_t& f, int t) override { return Rec("GetTunerFrequency", P(&f), t); }
    KVAPI_RESULT SetTunerFrequency(int64_t f, int t) override { return Rec("SetTunerFrequency", f, t); }
    KVAPI_RESULT SetRxSwitch(int v) override { return Rec("SetRxSwitch", v); }
    KVAPI_RESULT GetIqSettings(DemodIqSettings& s) override { return Rec("GetIqSettings", P(&s)); }
    KVAPI_RESULT SetIqSettings(DemodIqSettings& s) override { return Rec("SetIqSettings", P(&s)); }
    KVAPI_RESULT SetRxOption(int v) override { return Rec("SetRxOption", v); }
    KVAPI_RESULT SetErrorStatMode(int a, int b) override { return Rec("SetErrorStatMode", a, b); }
};

// Builds the expected line in the layout of Rec(): Str("Tune", {"474000000", "X"}) gives "Tune
// 474000000 X". With no parts it is just the name.
std::string Str(const char* name, const std::vector<std::string>& parts = {})
{
    std::string s = name;
    for (const std::string& p : parts)
        s += ' ' + p;
    return s;
}

// Prints through an ostringstream as Rec() does, so both sides agree however the library formats
// addresses.
std::string Ptr(const void* p)
{
    std::ostringstream s;
    s << p;
    return s.str();
}

// The recording client logs callbacks without calling them, so the two empty functions serve just
// as distinct addresses.
void ScanCallback(const KvBlindScanProgress*, void*) {}
void SpectrumCallback(const KvSpectrumScanProgress*, void*) {}

// Every forwarding body: the call, and what the client must have seen.
struct Forward {
    // Label for failure messages; it follows the HAL method, which can differ from the client
    // operation, as with DemodSvcCmd34 and SetRxOption.
    const char* m_Name;
    // Takes the HAL as a parameter so that one table can run against differently configured
    // instances.
    std::function<KVAPI_RESULT(IKvHal&)> m_Call;
    std::string m_Expected;
};

// The objects are static for two reasons: the lambdas use them without capturing, after this
// function has returned, and the expected strings hold their addresses, which must stay the same.
std::vector<Forward> Forwards()
{
    // Objects whose type the device layer only names: their addresses are what must arrive.
    alignas(16) static uint8_t storage[256];
    // Each pointer gets its own 16-byte slot, so swapped arguments show up as different addresses.
    // Nothing may read through these pointers, as no real object lives there.
    static auto* pars = reinterpret_cast<KvDemodPars*>(storage);
    static auto* points = reinterpret_cast<KvConstPoint*>(storage + 16);
    static auto* stats = reinterpret_cast<KvStatistic*>(storage + 32);
    static auto* sink = reinterpret_cast<IDemodEventSink*>(storage + 48);
    static auto* t2 = reinterpret_cast<DvbT2Sel*>(storage + 64);
    static auto* c2 = reinterpret_cast<DvbC2Sel*>(storage + 80);
    static DemodIqSettings iq;
    static int a = 0, b = 0, c = 0, d = 0, count = 0, replyLength = 0;
    static int64_t freq = 0;
    // A pointer variable, because GetSupportedStatistics takes a reference to a pointer; the
    // expected text holds the address of this variable, not the one stored in it.
    static KvStatistic* statsRef = stats;
    static const uint8_t msg[3] = {1, 2, 3};
    static uint8_t reply[8];
    static int user = 0;
    const std::string scanCb = Ptr(reinterpret_cast<const void*>(&ScanCallback));
    const std::string specCb = Ptr(reinterpret_cast<const void*>(&SpectrumCallback));
    // Some values are chosen to expose narrowing: 0x100000003 is 4294967299 and would become 3 in
    // 32 bits, and 5000000000 would become 705032704. The negative ones show that the sign
    // survives. A new forwarding method needs a row here to be covered by both table tests.
    return {
        {"DemodSvcCmd34", [](IKvHal& h) { return h.DemodSvcCmd34(-7); }, "SetRxOption -7"},
        {"BlindScan", [](IKvHal& h) { return h.BlindScan(&ScanCallback, &user, pars, 1, 2, 3); },
         Str("BlindScan", {scanCb, Ptr(&user), Ptr(pars), "1", "2", "3"})},
        {"DemodSvcCmd51", [](IKvHal& h) { return h.DemodSvcCmd51(); }, "CancelBlindScan"},
        {"GetConstellationPoints", [](IKvHal& h) { return h.GetConstellationPoints(100, points, 2); },
         Str("GetConstellationPoints", {"100", Ptr(points), "2"})},
        {"GetDemodControl", [](IKvHal& h) { return h.GetDemodControl(pars); }, Str("GetDemodControl", {Ptr(pars)})},
        {"GetDemodControlRaw", [](IKvHal& h) { return h.GetDemodControlRaw(a, b, c, d); },
         Str("GetDemodControl4", {Ptr(&a)})},
        {"SetDemodControl", [](IKvHal& h) { return h.SetDemodControl(pars); }, Str("SetDemodControl", {Ptr(pars)})},
        {"SetDemodControlRaw", [](IKvHal& h) { return h.SetDemodControlRaw(32, -1, 5, 6); }, "SetDemodControl4 32 -1 5 6"},
        {"SetEqualiser", [](IKvHal& h) { return h.SetEqualiser(3); }, "SetEqualiser 3"},
        {"SetErrorStatMode", [](IKvHal& h) { return h.SetErrorStatMode(1, 2); }, "SetErrorStatMode 1 2"},
        {"SetDemodCallback", [](IKvHal& h) { return h.SetDemodCallback(sink, 0x100000003); },
         Str("RegisterEventSink", {Ptr(sink), "4294967299"})},
        {"GetStatistics", [](IKvHal& h) { return h.GetStatistics(4, stats); }, Str("GetStatistics", {"4", Ptr(stats)})},
        {"GetSupportedStatistics", [](IKvHal& h) { return h.GetSupportedStatistics(count, statsRef); },
         Str("GetSupportedStatistics", {Ptr(&count), Ptr(&statsRef)})},
        {"LnbSendBurst", [](IKvHal& h) { return h.LnbSendBurst(1); }, "LnbSendBurst 1"},
        {"LnbSendDiseqcMsg", [](IKvHal& h) { return h.LnbSendDiseqcMsg(msg, 3, reply, replyLength); },
         Str("LnbSendDiseqcMsg", {Ptr(msg), "3", Ptr(reply), Ptr(&replyLength)})},
        {"LnbEnable", [](IKvHal& h) { return h.LnbEnable(1); }, "LnbEnable 1"},
        {"LnbEnable off", [](IKvHal& h) { return h.LnbEnable(0); }, "LnbEnable 0"},
        {"LnbEnableTone", [](IKvHal& h) { return h.LnbEnableTone(1); }, "LnbEnableTone 1"},
        {"LnbSetVoltage", [](IKvHal& h) { return h.LnbSetVoltage(18); }, "LnbSetVoltage 18"},
        {"SpectrumScan", [](IKvHal& h) { return h.SpectrumScan(&SpectrumCallback, &user, 2, 10, 20, 30); },
         Str("SpectrumScan", {specCb, Ptr(&user), "2", "10", "20", "30"})},
        {"DemodSvcCmd53", [](IKvHal& h) { return h.DemodSvcCmd53(); }, "CancelSpectrumScan"},
        {"DemodSvcCmd41", [](IKvHal& h) { return h.DemodSvcCmd41(*t2); }, Str("GetStreamSelDvbT2", {Ptr(t2)})},
        {"DemodSvcCmd39", [](IKvHal& h) { return h.DemodSvcCmd39(*c2); }, Str("GetStreamSelDvbC2", {Ptr(c2)})},
        {"DemodSvcCmd42", [](IKvHal& h) { return h.DemodSvcCmd42(*t2); }, Str("SetStreamSelDvbT2", {Ptr(t2)})},
        {"DemodSvcCmd40", [](IKvHal& h) { return h.DemodSvcCmd40(*c2); }, Str("SetStreamSelDvbC2", {Ptr(c2)})},
        {"DemodSvcEnable", [](IKvHal& h) { return h.DemodSvcEnable(1); }, "SetEnable 1"},
        {"DemodSvcCmd11", [](IKvHal& h) { return h.DemodSvcCmd11(iq); }, Str("GetIqSettings", {Ptr(&iq)})},
        {"DemodSvcCmd12", [](IKvHal& h) { return h.DemodSvcCmd12(iq); }, Str("SetIqSettings", {Ptr(&iq)})},
        {"GetTunerFrequency", [](IKvHal& h) { return h.GetTunerFrequency(freq, 1); },
         Str("GetTunerFrequency", {Ptr(&freq), "1"})},
        {"SetTunerFrequency", [](IKvHal& h) { return h.SetTunerFrequency(5000000000, 1); },
         "SetTunerFrequency 5000000000 1"},
        {"TuneFreq", [](IKvHal& h) { return h.TuneFreq(474000000, pars); }, Str("Tune", {"474000000", Ptr(pars)})},
        {"Tune", [](IKvHal& h) { return h.Tune(474000000, 3, 4, 5, 6); }, "Tune5 474000000 3 4 5 6"},
        {"DemodSvcCmd47", [](IKvHal& h) { return h.DemodSvcCmd47(1); }, "SetRxSwitch 1"},
        {"DemodSvcGetInfo", [](IKvHal& h) { return h.DemodSvcGetInfo(a, b, c, d); }, "GetServiceVersion"},
    };
}

class KvHalDemodTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Undoes what an earlier test left in the static members; the session test changes both
        // the result and the first version number.
        RecordingClient::s_Calls.clear();
        RecordingClient::s_Result = 0x1234;
        RecordingClient::s_Version[0] = 3;
        RecordingClient::s_Version[1] = 2;
        SetDemodSvcClientFactory(&RecordingClient::Create);
    }
    // The factory is global state, so it is removed to keep later tests from getting a recording
    // client.
    void TearDown() override { SetDemodSvcClientFactory(nullptr); }
};

TEST_F(KvHalDemodTest, EachBodyPassesItsArgumentsUnchangedAndReturnsTheClientsResult)
{
    RegisterSpaceHal hal;
    for (const Forward& f : Forwards()) {
        SCOPED_TRACE(f.m_Name);
        // Cleared per row, so the size check below counts the calls of this row alone.
        RecordingClient::s_Calls.clear();
        EXPECT_EQ(f.m_Call(hal), 0x1234u);
        // ASSERT rather than EXPECT, since indexing the log on the next line needs an entry to
        // exist.
        ASSERT_EQ(RecordingClient::s_Calls.size(), 1u);
        EXPECT_EQ(RecordingClient::s_Calls[0], f.m_Expected);
    }
    // Checked once after the loop, so it covers the whole table: forwarding must leave no entry in
    // the HAL's own log.
    EXPECT_TRUE(hal.Log().empty());
}

TEST_F(KvHalDemodTest, SessionOpensThenReadsAndChecksTheServiceVersion)
{
    RegisterSpaceHal hal;
    // All three calls of the sequence return this value, so it must be success for the version
    // check to be reached.
    RecordingClient::s_Result = KVAPI_OK;
    // Differs from the fixture's 3, so the 4 in the expected CheckServiceVersion line shows that
    // the number read was the number passed on.
    RecordingClient::s_Version[0] = 4;
    // 0x100000002 is 4294967298, which proves the serial is carried in 64 bits.
    EXPECT_EQ(hal.OpenDemodSession(0x100000002, 0, 7), KVAPI_OK);
    EXPECT_EQ(RecordingClient::s_Calls,
              (std::vector<std::string>{"OpenSession 4294967298 0 7", "GetServiceVersion", "CheckServiceVersion 4 2 0 0"}));

    RecordingClient::s_Calls.clear();
    // Now the opening call itself fails: its code must come back unchanged, with neither version
    // call made.
    RecordingClient::s_Result = KVAPI_E_CONNECT_TO_SERVICE;
    EXPECT_EQ(hal.OpenDemodSession(1, 2, 3), KVAPI_E_CONNECT_TO_SERVICE);
    EXPECT_EQ(RecordingClient::s_Calls.size(), 1u) << "the first failure ends it";
}

TEST_F(KvHalDemodTest, NullParameterSetsAreRefusedAndTheAntennaIsARegister)
{
    RegisterSpaceHal hal;
    // The client takes these parameter sets by reference, so a null has to be turned away in the
    // HAL before it is dereferenced.
    EXPECT_EQ(hal.BlindScan(nullptr, nullptr, nullptr, 0, 0, 0), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(hal.SetDemodControl(nullptr), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(hal.TuneFreq(1, nullptr), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(hal.SetAntPower(1), KVAPI_OK);
    // Covers the four calls above together: the three refusals and the successful SetAntPower all
    // finish without reaching the client.
    EXPECT_TRUE(RecordingClient::s_Calls.empty());
}

// A plain TEST, because the fixture's SetUp would install the recording client.
TEST(KvHalDemodDefaultTest, WithoutTheDemodulationLayerEveryBodyAnswersNotSupported)
{
    // Set explicitly so the outcome does not depend on which tests ran before.
    SetDemodSvcClientFactory(nullptr);
    RegisterSpaceHal hal;
    for (const Forward& f : Forwards())
        EXPECT_EQ(f.m_Call(hal), KVAPI_E_NOT_SUPPORTED) << f.m_Name;
    // Opening a session is not in the table, so it is checked separately.
    EXPECT_EQ(hal.OpenDemodSession(1, 0, 2), KVAPI_E_NOT_SUPPORTED);
}

} // namespace
