/*
 * Drives the facade and the frame-memory engine behind it with test devices and a test stage
 * factory. A table of attach and configure cases checks which refusal wins and whether an engine
 * is left behind. Further tests walk through the states from unattached to started and back, check
 * input sharing and the destructor, and run facades from several threads. Device references, the
 * stage journal and the MxUtility use count show whether everything taken was given back.
 */
#include <kvapi/KvMxProcess.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <kvapi/KvCaps.h>
#include <kvapi/KvMxPort.h>
#include <kvapi/KvVidStd.h>

#include "matrix/IMxProcess.h"
#include "matrix/MxEngineRegistry.h"
#include "matrix/MxProcessImpl.h"
#include "matrix/MxProcessImplTestSupport.h"
#include "matrix/MxStageTestSupport.h"
#include "matrix/MxUtility.h"

namespace {

using Hlm1_0::MxTestStageFactory;

// Fixture whose devices differ in what the attach checks look at. The two full cards pass them,
// blocks makes a list count as block-based, and the other three have chosen capabilities missing
// or restricted to certain ports. The devices and the factory are members, so they outlive the
// facades that the tests create as locals.
class KvMxProcessTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The constructor of each facade calls this as well, so registration has to stand being
        // repeated.
        MxRegisterEngines();
        Hlm1_0::RegisterMxStageFactory(&f);
        MxMakeFullCard(card);
        MxMakeFullCard(card2);
        blocks.AllPortsCaps({KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT, KVAPI_CAP_OUTPUT, KVAPI_VIDSTD_1080I50 + 44});
        // noMatrix and noDirection each stop an attach at a different check. The first fails with
        // KVAPI_E_NOT_SUPPORTED for want of MATRIX2; the second has MATRIX2 and gets on to
        // KVAPI_E_NO_KV_INPUT or KVAPI_E_NO_KV_OUTPUT.
        noMatrix.AllPortsCaps({KVAPI_CAP_INPUT, KVAPI_CAP_OUTPUT, KVAPI_VIDSTD_1080I50 + 44});
        noDirection.AllPortsCaps({KVAPI_CAP_MATRIX2, KVAPI_VIDSTD_1080I50 + 44});
        twelveG.AllPortsCaps({KVAPI_CAP_MATRIX2, KVAPI_CAP_INTINPUT, KVAPI_VIDSTD_2160P50 + 44});
        // Port 1 is an ordinary 12G input, while its companions 2, 3 and 4 are only internal
        // inputs. Attaching port 1 must succeed all the same.
        twelveG.Caps(1, {KVAPI_CAP_MATRIX2, KVAPI_CAP_INPUT, KVAPI_CAP_12GSDI, KVAPI_VIDSTD_2160P50 + 44});
        twelveG.SubPorts(1, {2, 3, 4});
    }
    // The registered factory is a member of the fixture, so it is unregistered before that member
    // is destroyed.
    void TearDown() override { Hlm1_0::RegisterMxStageFactory(nullptr); }

    KvMxPort Port(MxTestDevice& d, int port, int vidStd = KVAPI_VIDSTD_1080I50) { return MxOnePort(d, vidStd, port); }

    MxTestStageFactory f;
    MxTestDevice card{100, 8};
    MxTestDevice card2{200, 8};
    MxTestDevice blocks{300, 8, true};
    MxTestDevice noMatrix{400, 8};
    MxTestDevice noDirection{500, 8};
    MxTestDevice twelveG{600, 8};
};

using Step = std::function<KVAPI_RESULT(KvMxProcessTest&, KvMxProcess&)>;

// Takes a function instead of a finished port, so that the port is built from the running
// fixture's devices when the step is executed. The lambda captures by value because it outlives
// this call.
Step In(int row, std::function<KvMxPort(KvMxProcessTest&)> port)
{
    return [row, port](KvMxProcessTest& t, KvMxProcess& p) { return p.AttachRowToInput(row, port(t)); };
}
Step Out(int row, std::function<KvMxPort(KvMxProcessTest&)> port, int delay = 0)
{
    return [row, port, delay](KvMxProcessTest& t, KvMxProcess& p) { return p.AttachRowToOutput(row, port(t), delay); };
}
Step Config(int row)
{
    return [row](KvMxProcessTest&, KvMxProcess& p) { return p.SetRowConfig(row, MxEnabledRow()); };
}
// Only the result of Start is reported; a failure to add the callback would not show in the step's
// own result.
Step StartIt()
{
    return [](KvMxProcessTest&, KvMxProcess& p) {
        p.AddFrameCallback(MxNoCallback, nullptr);
        return p.Start();
    };
}
// Names the device by pointer to member, so a table entry picks one of the fixture's devices
// without holding a reference to it.
std::function<KvMxPort(KvMxProcessTest&)> On(MxTestDevice KvMxProcessTest::*dev, int port,
                                              int vidStd = KVAPI_VIDSTD_1080I50)
{
    return [dev, port, vidStd](KvMxProcessTest& t) { return MxOnePort(t.*dev, vidStd, port); };
}

// One row of the table: the steps in before bring a new facade into a state, then action is run
// and its result compared with expect.
struct AttachCase
{
    const char* name;
    std::vector<Step> before; // each must succeed
    Step action;
    KVAPI_RESULT expect;
    // Whether the facade still holds an engine after the action. It is true for many refused
    // attaches, because the engine is created before the row, delay and port checks.
    bool engineAfter;
};

TEST_F(KvMxProcessTest, AttachAndConfigure)
{
    const auto card1 = On(&KvMxProcessTest::card, 1);
    const AttachCase cases[] = {
        // The engine choice.
        {"no port list", {}, [](KvMxProcessTest&, KvMxProcess& p) { return p.AttachRowToInput(0, KvMxPort()); },
         KVAPI_E_NOT_ATTACHED, false},
        {"an empty list", {},
         [](KvMxProcessTest&, KvMxProcess& p) { return p.AttachRowToInput(0, KvMxPort(KVAPI_VIDSTD_1080I50, -1)); },
         KVAPI_E_INVALID_PORT, false},
        {"a mixed list", {},
         [](KvMxProcessTest& t, KvMxProcess& p) {
             // Starts as the empty list of the case above and gets one device of each sort, so 1
             // of 2 entries is block-based.
             KvMxPort port(KVAPI_VIDSTD_1080I50, -1);
             port.PortList().Append(&t.card, 1, 0, 0);
             port.PortList().Append(&t.blocks, 1, 0, 0);
             return p.AttachRowToInput(0, port);
         },
         KVAPI_E_INVALID_PORT, false},
        {"an all block-based list", {}, In(0, On(&KvMxProcessTest::blocks, 1)), KVAPI_E_NOT_SUPPORTED, false},
        {"block-based after frame memory", {In(0, card1)}, In(1, On(&KvMxProcessTest::blocks, 1)),
         KVAPI_E_ATTACHED, true},
        {"a mixed list after frame memory", {In(0, card1)},
         [](KvMxProcessTest& t, KvMxProcess& p) {
             // The same mix, but with an engine present: the facade now answers KVAPI_E_ATTACHED
             // in place of KVAPI_E_INVALID_PORT.
             KvMxPort port(KVAPI_VIDSTD_1080I50, -1);
             port.PortList().Append(&t.card, 2, 0, 0);
             port.PortList().Append(&t.blocks, 1, 0, 0);
             return p.AttachRowToOutput(1, port, 0);
         },
         KVAPI_E_ATTACHED, true},
        // Started.
        {"attach while started", {In(0, card1), Config(0), StartIt()}, In(1, On(&KvMxProcessTest::card, 2)),
         KVAPI_E_STARTED, true},
        // Rows and delays (the engine made by the choice stays).
        {"row 16", {}, In(16, card1), KVAPI_E_INVALID_ROW, true},
        {"row -1", {}, In(-1, card1), KVAPI_E_INVALID_ROW, true},
        {"output row 16", {}, Out(16, card1), KVAPI_E_INVALID_ROW, true},
        {"delay 11", {}, Out(0, card1, 11), KVAPI_E_INVALID_DELAY, true},
        {"delay -1", {}, Out(0, card1, -1), KVAPI_E_INVALID_DELAY, true},
        {"delay 0", {}, Out(0, card1, 0), KVAPI_OK, true},
        {"delay 10", {}, Out(0, card1, 10), KVAPI_OK, true},
        {"config of row 16", {In(0, card1)}, [](KvMxProcessTest&, KvMxProcess& p) { return p.SetRowConfig(16, MxEnabledRow()); },
         KVAPI_E_INVALID_ROW, true},
        // The engine's checks, in their order.
        {"row already has an input", {In(0, card1)}, In(0, On(&KvMxProcessTest::card, 2)), KVAPI_E_ATTACHED, true},
        {"attach after SetRowConfig", {Out(0, card1), Config(0)}, In(0, On(&KvMxProcessTest::card, 2)),
         KVAPI_E_CONFIG, true},
        {"config of a row attached to nothing", {In(0, card1)}, Config(1), KVAPI_E_NOT_ATTACHED, true},
        {"several ports without a standard", {},
         [](KvMxProcessTest& t, KvMxProcess& p) {
             // Both entries are on a frame-memory card, so the facade accepts the list and makes
             // an engine. The refusal for the missing standard comes from the engine.
             KvMxPort port;
             port.PortList().Append(&t.card, 1, 0, 0);
             port.PortList().Append(&t.card, 2, 0, 0);
             return p.AttachRowToInput(0, port);
         },
         KVAPI_E_NO_VIDSTD, true},
        {"port 0", {}, In(0, On(&KvMxProcessTest::card, 0)), KVAPI_E_INVALID_PORT, true},
        {"port count + 1", {}, In(0, On(&KvMxProcessTest::card, 9)), KVAPI_E_INVALID_PORT, true},
        {"no MATRIX2", {}, In(0, On(&KvMxProcessTest::noMatrix, 1)), KVAPI_E_NOT_SUPPORTED, true},
        {"no INPUT", {}, In(0, On(&KvMxProcessTest::noDirection, 1)), KVAPI_E_NO_KV_INPUT, true},
        {"no OUTPUT", {}, Out(0, On(&KvMxProcessTest::noDirection, 1)), KVAPI_E_NO_KV_OUTPUT, true},
        {"the list's validation", {}, In(0, On(&KvMxProcessTest::card, 1, KVAPI_VIDSTD_2160P50)),
         KVAPI_E_INVALID_LINKSTD, true},
        {"12G single link with internal companions", {}, In(0, On(&KvMxProcessTest::twelveG, 1, KVAPI_VIDSTD_2160P50)),
         KVAPI_OK, true},
        {"a 17th output",
         [] {
             // Fills rows 0 to 15 with one output each, going round the eight ports twice: row 7
             // is on port 8 and row 8 on port 1 again. The 17th attach goes back to row 0, since
             // row 16 would be stopped by the facade's range check before the engine could count
             // outputs.
             std::vector<Step> s;
             for (int i = 0; i < 16; ++i)
                 s.push_back(Out(i, On(&KvMxProcessTest::card, 1 + i % 8)));
             return s;
         }(),
         Out(0, card1), KVAPI_E_NOT_SUPPORTED, true},
    };
    for (const AttachCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new facade for each case, so no engine or attached row carries over from the case
        // before.
        KvMxProcess p;
        // A failed preparation step ends the whole test, whereas a wrong result of the action is
        // recorded and the next case still runs.
        for (const Step& s : c.before)
            ASSERT_EQ(s(*this, p), KVAPI_OK);
        EXPECT_EQ(c.action(*this, p), c.expect);
        EXPECT_EQ(p.GetEngine() != nullptr, c.engineAfter);
    }
}

// Inputs are shared by card and port, not by port number alone: three attaches to port 3 give two
// inputs, because the third is on another card.
TEST_F(KvMxProcessTest, TwoRowsOnEqualListsShareOneInput)
{
    KvMxProcess p;
    ASSERT_EQ(p.AttachRowToInput(0, Port(card, 3)), KVAPI_OK);
    ASSERT_EQ(p.AttachRowToInput(1, Port(card, 3)), KVAPI_OK);
    ASSERT_EQ(p.AttachRowToInput(2, Port(card2, 3)), KVAPI_OK); // another card: another input
    // The input counts are not part of IMxProcess, so the test needs the concrete frame-memory
    // engine.
    auto* e = dynamic_cast<Hlm1_0::MxProcessImpl*>(p.GetEngine());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetNumInputs(), 2);
    EXPECT_EQ(e->GetRowInput(0), e->GetRowInput(1));
    EXPECT_NE(e->GetRowInput(0), e->GetRowInput(2));
}

// With no stage factory registered, an engine is still made but cannot attach rows. Port 9 of 8 is
// refused for its number first, which shows that the port checks come before the need for stages.
TEST_F(KvMxProcessTest, WithoutStagesRowsStayUnattached)
{
    Hlm1_0::RegisterMxStageFactory(nullptr);
    KvMxProcess p;
    EXPECT_EQ(p.AttachRowToInput(0, Port(card, 9)), KVAPI_E_INVALID_PORT); // the engine's own checks still run
    EXPECT_EQ(p.AttachRowToInput(0, Port(card, 1)), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(p.AttachRowToOutput(0, Port(card, 2), 0), KVAPI_E_NOT_SUPPORTED);
    // An engine exists by now, so this answer is the engine's own for a row without attachments,
    // not the facade's for a missing engine.
    EXPECT_EQ(p.SetRowConfig(0, MxEnabledRow()), KVAPI_E_NOT_ATTACHED);
}

// Takes one facade through no engine, idle, started, idle again and reset, checking the answers of
// its operations in each state.
TEST_F(KvMxProcessTest, States)
{
    KvMxProcess p;
    int delay = 0;
    double phases = 0;
    // A new facade: everything but the attaches answers NOT_ATTACHED.
    EXPECT_EQ(p.Start(), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(p.Stop(), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(p.Reset(), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(p.SetRowConfig(0, MxEnabledRow()), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(p.AddFrameCallback(MxNoCallback, nullptr), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(p.PrintProfilingInfo(), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(p.GetDefaultEndToEndDelay(delay, phases), KVAPI_E_NOT_ATTACHED);
    EXPECT_EQ(p.SetEndToEndDelay(6), KVAPI_E_NOT_ATTACHED);

    ASSERT_EQ(p.AttachRowToInput(0, Port(card, 1)), KVAPI_OK);
    ASSERT_EQ(p.SetRowConfig(0, MxEnabledRow()), KVAPI_OK);
    ASSERT_EQ(p.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
    EXPECT_EQ(p.GetDefaultEndToEndDelay(delay, phases), KVAPI_OK);
    // The default is the minimum plus one frame, so 6 stands for a minimum of 5; the delay of 1
    // tried below is refused.
    EXPECT_EQ(delay, 6);
    EXPECT_EQ(phases, 1.0);
    EXPECT_EQ(p.SetEndToEndDelay(1), KVAPI_E_INVALID_DELAY);
    // An idle engine gives a different answer from a missing one, which gave KVAPI_E_NOT_ATTACHED
    // above.
    EXPECT_EQ(p.Stop(), KVAPI_E_NOT_STARTED);
    IMxProcess* first = p.GetEngine();

    // Started: everything but Stop answers STARTED.
    ASSERT_EQ(p.Start(), KVAPI_OK);
    EXPECT_EQ(p.Start(), KVAPI_E_STARTED);
    EXPECT_EQ(p.Reset(), KVAPI_E_STARTED);
    EXPECT_EQ(p.SetRowConfig(0, MxEnabledRow()), KVAPI_E_STARTED);
    EXPECT_EQ(p.AddFrameCallback(MxNoCallback, nullptr), KVAPI_E_STARTED);
    EXPECT_EQ(p.PrintProfilingInfo(), KVAPI_E_STARTED);
    EXPECT_EQ(p.GetDefaultEndToEndDelay(delay, phases), KVAPI_E_STARTED);
    EXPECT_EQ(p.SetEndToEndDelay(6), KVAPI_E_STARTED);
    // The list suits the engine, so the started check is reached; a block-based list would answer
    // KVAPI_E_ATTACHED here.
    EXPECT_EQ(p.AttachRowToInput(1, Port(card, 2)), KVAPI_E_STARTED);
    EXPECT_EQ(p.AttachRowToOutput(1, Port(card, 2), 0), KVAPI_E_STARTED);
    EXPECT_EQ(p.Stop(), KVAPI_OK);
    EXPECT_EQ(p.Stop(), KVAPI_E_NOT_STARTED);

    // Reset deletes the engine; the next attach makes a new one.
    EXPECT_EQ(p.Reset(), KVAPI_OK);
    EXPECT_EQ(p.GetEngine(), nullptr);
    EXPECT_EQ(p.Start(), KVAPI_E_NOT_ATTACHED);
    ASSERT_EQ(p.AttachRowToInput(0, Port(card, 1)), KVAPI_OK);
    // Only checked for null: a new engine may be placed at the address of the deleted one, so
    // comparing with the old pointer would prove nothing.
    EXPECT_NE(p.GetEngine(), nullptr);
    (void)first;
}

TEST_F(KvMxProcessTest, DestroyingAStartedFacadeStopsIt)
{
    {
        KvMxProcess p;
        ASSERT_EQ(p.AttachRowToInput(0, Port(card, 1)), KVAPI_OK);
        ASSERT_EQ(p.SetRowConfig(0, MxEnabledRow()), KVAPI_OK);
        ASSERT_EQ(p.AddFrameCallback(MxNoCallback, nullptr), KVAPI_OK);
        ASSERT_EQ(p.Start(), KVAPI_OK);
        // Cleared after Start, so the StopThreads entries found below can only come from the
        // destructor at the end of this scope.
        f.m_Journal.Clear();
    }
    EXPECT_TRUE(f.m_Journal.Has("pre0.StopThreads"));
    EXPECT_TRUE(f.m_Journal.Has("cb.StopThreads"));
    // The engine is gone with the facade, so no reference to the card may remain.
    EXPECT_EQ(card.ExtraRefs(), 0);
}

// Many cycles from two application threads on one facade, with stage threads posting to the engine.
TEST_F(KvMxProcessTest, CyclesFromTwoThreads)
{
    f.m_PostFromThreads.store(true);
    KvMxProcess p;
    std::atomic<int> started{0};
    // Results other than Start's are ignored. The facade's lock covers one call at a time, not a
    // sequence, so the other thread may start, stop or reset the engine between any two of these
    // calls.
    auto cycles = [&](int port) {
        for (int i = 0; i < 100; ++i)
        {
            p.AttachRowToInput(0, Port(card, port));
            p.AttachRowToOutput(1, Port(card, port + 2), 1);
            p.SetRowConfig(0, MxEnabledRow());
            p.SetRowConfig(1, MxEnabledRow());
            p.AddFrameCallback(MxNoCallback, nullptr);
            if (p.Start() == KVAPI_OK)
                started.fetch_add(1);
            p.Stop();
            // Resets on passes 0, 3, 6 up to 99, which is 34 of 100. The other passes meet an
            // engine that may already have its rows attached and configured.
            if (i % 3 == 0)
                p.Reset();
        }
    };
    std::thread a(cycles, 1);
    // Both threads use the same input port 1 and output port 3, so they compete for the same rows
    // and ports.
    std::thread b(cycles, 1);
    a.join();
    b.join();
    EXPECT_GT(started.load(), 0);
    // Each thread has called Stop after its last Start, so the engine is no longer running and
    // Reset can drop whatever is left. The facade is still alive, so without this its engine could
    // keep card references.
    p.Reset();
    EXPECT_EQ(card.ExtraRefs(), 0);
}

// Four threads create and destroy 25 facades each. Every constructor takes one use of MxUtility
// and every destructor gives it back, so the count must end where it began.
TEST_F(KvMxProcessTest, FacadesOnSeveralThreadsShareTheLogger)
{
    const int before = MxUtility::Instance().GetUseCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i)
            {
                KvMxProcess p;
                // Threads 0 and 2 use ports 1 and 3 of the first card, threads 1 and 3 use ports 2
                // and 4 of the second.
                p.AttachRowToInput(0, Port(t % 2 == 0 ? card : card2, 1 + t));
                // This facade's own use guarantees at least 1; an exact value can't be expected
                // while the other threads come and go.
                EXPECT_GE(MxUtility::Instance().GetUseCount(), 1);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(MxUtility::Instance().GetUseCount(), before);
    EXPECT_EQ(card.ExtraRefs(), 0);
    EXPECT_EQ(card2.ExtraRefs(), 0);
}

} // namespace
