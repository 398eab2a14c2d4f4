// Driver access (IXpDriver, IXpAsyncIoCtl) against the simulated test driver: enumeration and
// paths, sharing, synchronous and asynchronous requests, aborts, waits for any of several requests,
// status words and device removal.

#include "drivers/SimTestDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hw/SimHardware.h"
#include "os/Xp.h"
#include "os/XpDriverRegistry.h"

namespace {

// The two classes differ only in the last bit of their first field, so a lookup that ignored it
// would find devices in the wrong class.
constexpr XpGuid kClass = {0x5EC0FFEEu, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr XpGuid kOtherClass = {0x5EC0FFEFu, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

using DriverPtr = std::unique_ptr<IXpDriver>;
using RequestPtr = std::unique_ptr<IXpAsyncIoCtl>;

std::string ClassPath(int n)
{
    return "\\\\?\\sim#test#" + std::to_string(n) + "#" + XpGuidToString(kClass);
}

// Two devices of the test class; the second also answers to the fixed name "\\.\Kva1xx-3".
class SimDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimHardware::RemoveAll();  // no simulated card: the registry holds only these two devices
        // The order of the Plug calls gives the indexes the tests open: 0 for m_Dev0, 1 for
        // m_Dev1. The serials differ so that a kGetInfo reply shows which device answered.
        m_Dev0 = SimTestDriver::Plug({kClass, ClassPath(0), "Sim Test KVA-100 #0", {}, 0x1000});
        m_Dev1 = SimTestDriver::Plug({kClass, ClassPath(1), "Sim Test KVU-200 #1", {"\\\\.\\Kva1xx-3"}, 0x2001});
        ASSERT_NE(m_Dev0, nullptr);
        ASSERT_NE(m_Dev1, nullptr);
    }
    void TearDown() override
    {
        // The next SetUp registers the same paths again, which the registry would refuse while
        // they are taken. One test has already unplugged m_Dev0 by this point, so a second removal
        // has to be harmless.
        m_Dev0->Unplug();
        m_Dev1->Unplug();
    }

    static DriverPtr OpenDriver(int index, bool overlapped, bool shared = true)
    {
        DriverPtr d(GetXp()->CreateDriver(&kClass));
        // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions returning
        // void.
        EXPECT_EQ(d->Open(index, overlapped, shared, nullptr, nullptr), KVAPI_OK);
        return d;
    }
    static RequestPtr MakeRequest(uint32_t code, int port, int outSize)
    {
        RequestPtr r(GetXp()->CreateAsyncIoCtl());
        r->SetCode(code);
        r->SetPortIndex(port);
        // An event request needs 8 bytes here for port and count; tests pass less to provoke the
        // case without room.
        r->ResizeOutBuf(outSize);
        return r;
    }
    // Reads the layout Put32 writes, low byte first. The top byte is widened before the shift, as
    // a value of 0x80 or more would not fit a signed int.
    static uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

    std::shared_ptr<SimTestDriver> m_Dev0;
    std::shared_ptr<SimTestDriver> m_Dev1;
};

TEST_F(SimDriverTest, OpensInterfacesOfItsClassByIndexAndFriendlyName)
{
    DriverPtr d(GetXp()->CreateDriver(&kClass));
    std::string path;
    // The same object is opened again and again below without a Close in between; each Open
    // replaces what the one before it left.
    EXPECT_EQ(d->Open(1, false, true, nullptr, &path), KVAPI_OK);
    EXPECT_EQ(path, ClassPath(1));
    std::string stored;
    EXPECT_EQ(d->GetDevicePath(stored), KVAPI_OK);
    EXPECT_EQ(stored, ClassPath(1));

    EXPECT_EQ(d->Open(0, false, true, "Sim Test KVA", &path), KVAPI_OK);
    EXPECT_EQ(path, ClassPath(0));
    // The prefix is checked on the interface the index names, not searched for.
    EXPECT_EQ(d->Open(0, false, true, "Sim Test KVU", nullptr), KVAPI_E_NOT_FOUND);
    // With two devices the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(d->Open(2, false, true, nullptr, nullptr), KVAPI_E_NOT_FOUND);
    EXPECT_EQ(d->Open(-1, false, true, nullptr, nullptr), KVAPI_E_NOT_FOUND);
    d->GetDevicePath(stored);
    // The failed opens have also dropped the path of the earlier successful one.
    EXPECT_EQ(stored, "");

    DriverPtr other(GetXp()->CreateDriver(&kOtherClass));
    EXPECT_EQ(other->Open(0, false, true, nullptr, nullptr), KVAPI_E_NOT_FOUND);
    DriverPtr noClass(GetXp()->CreateDriver(nullptr));
    // Without a class there is nothing to index, which is a different error from an index that
    // finds no device. OpenPath works on such an object, as the next test shows.
    EXPECT_EQ(noClass->Open(0, false, true, nullptr, nullptr), KVAPI_E_INTERNAL);
}

TEST_F(SimDriverTest, OpensFixedNamesWithoutRegardToCase)
{
    DriverPtr d(GetXp()->CreateDriver(nullptr));
    // The name was registered as "Kva1xx-3". The match ignores case, yet the path read back below
    // keeps the caller's spelling.
    ASSERT_EQ(d->OpenPath("\\\\.\\KVA1XX-3", false), KVAPI_OK);
    uint8_t info[24] = {};
    int size = sizeof info;
    ASSERT_EQ(d->IoCtl(SimTestDriver::kGetInfo, nullptr, 0, info, &size, nullptr), KVAPI_OK);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(Word(info), 0x2001u);  // the second device
    EXPECT_EQ(Word(info + 16), 0xFFFFFFFFu);  // synchronous requests are for the device as a whole

    char copy[XP_DRIVER_PATH_SIZE];
    // Filled with 'x' so that the zero in the last byte can only come from CopyDevicePath.
    std::memset(copy, 'x', sizeof copy);
    d->CopyDevicePath(copy);
    EXPECT_STREQ(copy, "\\\\.\\KVA1XX-3");
    EXPECT_EQ(copy[XP_DRIVER_PATH_SIZE - 1], '\0');

    // An unknown name gives KVAPI_E_NO_PERMISSION, whereas Open by index reports
    // KVAPI_E_NOT_FOUND.
    EXPECT_EQ(d->OpenPath("\\\\.\\Kva1xx-4", false), KVAPI_E_NO_PERMISSION);
    // A name of 256 characters is refused for its length; the registry does not accept one that
    // long either.
    EXPECT_EQ(d->OpenPath(std::string(256, 'a').c_str(), false), KVAPI_E_BUF_TOO_SMALL);
    d->Close();
    std::string path = "x";
    d->GetDevicePath(path);
    EXPECT_EQ(path, "");
}

TEST_F(SimDriverTest, ExclusiveOpenKeepsOtherHandlesOut)
{
    DriverPtr a(GetXp()->CreateDriver(&kClass));
    DriverPtr b(GetXp()->CreateDriver(&kClass));
    // The third argument is the shared flag. Exclusion works both ways: an exclusive handle keeps
    // out a shared one, and further down the shared handles keep out an exclusive one.
    ASSERT_EQ(a->Open(0, false, false, nullptr, nullptr), KVAPI_OK);
    EXPECT_EQ(b->Open(0, false, true, nullptr, nullptr), KVAPI_E_NO_PERMISSION);
    a->Close();
    ASSERT_EQ(a->Open(0, false, true, nullptr, nullptr), KVAPI_OK);
    EXPECT_EQ(b->Open(0, false, true, nullptr, nullptr), KVAPI_OK);
    DriverPtr c(GetXp()->CreateDriver(&kClass));
    EXPECT_EQ(c->Open(0, false, false, nullptr, nullptr), KVAPI_E_NO_PERMISSION);
    // Only the two handles still open count: the exclusive open was balanced by its Close, and
    // refused opens never stay counted.
    EXPECT_EQ(m_Dev0->OpenCount(), 2);
}

TEST_F(SimDriverTest, HandlesOnOneDeviceShareItsState)
{
    // Three routes lead to the second device: class index, fixed name and Duplicate. A value set
    // through the first must be read through the other two.
    DriverPtr a = OpenDriver(1, false);
    DriverPtr b(GetXp()->CreateDriver(nullptr));
    ASSERT_EQ(b->OpenPath("\\\\.\\Kva1xx-3", true), KVAPI_OK);
    DriverPtr c(a->Duplicate(true));
    ASSERT_NE(c, nullptr);

    const uint32_t value = 0xC0DE;
    ASSERT_EQ(a->IoCtl(SimTestDriver::kSetValue, &value, 4, nullptr, nullptr, nullptr), KVAPI_OK);
    for (IXpDriver* d : {b.get(), c.get()}) {
        uint32_t got = 0;
        int size = 4;
        ASSERT_EQ(d->IoCtl(SimTestDriver::kGetValue, nullptr, 0, &got, &size, nullptr), KVAPI_OK);
        EXPECT_EQ(got, value);
    }
    // The duplicate counts as an open of its own.
    EXPECT_EQ(m_Dev1->OpenCount(), 3);
}

TEST_F(SimDriverTest, DuplicateOfAClosedHandleIsMadeButItsRequestsFail)
{
    DriverPtr a(GetXp()->CreateDriver(&kClass));
    // Duplicating a handle that was never opened still gives an object; the error appears only
    // with the first request.
    DriverPtr dup(a->Duplicate(false));
    ASSERT_NE(dup, nullptr);
    int size = 4;
    uint32_t v;
    EXPECT_EQ(dup->IoCtl(SimTestDriver::kGetValue, nullptr, 0, &v, &size, nullptr), KVAPI_E_COMMUNICATION);
}

TEST_F(SimDriverTest, SynchronousRequestsReturnTheReplyAndItsSize)
{
    for (bool overlapped : {false, true}) {
        DriverPtr d = OpenDriver(0, overlapped);
        const char text[] = "ping";
        char reply[16] = {};
        int size = sizeof reply;
        // Starts at a value the call must overwrite, so the 0 expected below proves that success
        // also reports a status.
        uint32_t status = 77;
        ASSERT_EQ(d->IoCtl(SimTestDriver::kEcho, text, 4, reply, &size, &status), KVAPI_OK);
        EXPECT_EQ(size, 4);
        EXPECT_EQ(std::string(reply, 4), "ping");
        EXPECT_EQ(status, 0u);
        // A reply that does not fit is the driver's own status.
        size = 2;
        // The 4 byte echo does not fit into 2. The device copies nothing, and size keeps the
        // capacity passed in and not a reply length.
        EXPECT_EQ(d->IoCtl(SimTestDriver::kEcho, text, 4, reply, &size, &status), KVAPI_E_BUF_TOO_SMALL);
        EXPECT_EQ(status, 0xE0000014u);
        EXPECT_EQ(size, 2);
    }
}

TEST_F(SimDriverTest, FailedRequestsMapTheirStatusAndLeaveOutSizeAlone)
{
    struct Case {
        uint32_t status;
        KVAPI_RESULT result;
        uint32_t reported;
    };
    // The last column is what the caller gets as status. The driver's own words come through
    // unchanged, even one without a mapping of its own, while the XP_ERROR codes are visible only
    // in the result and leave 0 here.
    const Case cases[] = {
        {0xE0000006u, KVAPI_E_NOT_FOUND, 0xE0000006u},
        {0xE000000Au, KVAPI_E_IN_USE, 0xE000000Au},
        {0xE000000Du, KVAPI_E_DEV_DRIVER, 0xE000000Du},  // not in the table
        {0xE000001Eu, KVAPI_E_INVALID_MODE, 0xE000001Eu},
        {XP_ERROR_GEN_FAILURE, KVAPI_E_COMMUNICATION, 0},
        {XP_ERROR_NO_SYSTEM_RESOURCES, KVAPI_E_OUT_OF_RESOURCES, 0},
        {XP_ERROR_OPERATION_ABORTED, KVAPI_E_CANCELLED, 0},
    };
    for (const bool overlapped : {true, false}) {
        DriverPtr d = OpenDriver(0, overlapped);
        for (const Case& c : cases) {
            uint8_t out[8];
            int size = sizeof out;
            uint32_t status = 1;
            // Only a request waited for as an asynchronous one is told apart as aborted.
            const KVAPI_RESULT expected =
                !overlapped && c.result == KVAPI_E_CANCELLED ? KVAPI_E_COMMUNICATION : c.result;
            // kFail ends with the word it gets as input, so each row travels through the device
            // and back.
            EXPECT_EQ(d->IoCtl(SimTestDriver::kFail, &c.status, 4, out, &size, &status), expected)
                << std::hex << c.status << " overlapped " << overlapped;
            EXPECT_EQ(status, c.reported);
            EXPECT_EQ(size, 8);
        }
    }
    DriverPtr d = OpenDriver(0, true);
    // Any code can be made to fail once.
    m_Dev0->FailNext(SimTestDriver::kGetValue, 0xE0000019u);
    uint32_t v;
    int size = 4;
    // The armed failure is used up by the first call, so the same request succeeds right after.
    EXPECT_EQ(d->IoCtl(SimTestDriver::kGetValue, nullptr, 0, &v, &size, nullptr), KVAPI_E_LOCKED);
    EXPECT_EQ(d->IoCtl(SimTestDriver::kGetValue, nullptr, 0, &v, &size, nullptr), KVAPI_OK);
}

TEST_F(SimDriverTest, RequestsWithImpossibleBuffersOrWithoutHandleFail)
{
    DriverPtr d = OpenDriver(0, false);
    uint8_t buf[4];
    int size = 4;
    int negative = -1;
    // In turn: a negative input size, a null input with a length, a null output with a length, and
    // a negative output size.
    EXPECT_EQ(d->IoCtl(SimTestDriver::kEcho, buf, -1, buf, &size, nullptr), KVAPI_E_COMMUNICATION);
    EXPECT_EQ(d->IoCtl(SimTestDriver::kEcho, nullptr, 4, buf, &size, nullptr), KVAPI_E_COMMUNICATION);
    EXPECT_EQ(d->IoCtl(SimTestDriver::kEcho, buf, 4, nullptr, &size, nullptr), KVAPI_E_COMMUNICATION);
    EXPECT_EQ(d->IoCtl(SimTestDriver::kEcho, buf, 4, buf, &negative, nullptr), KVAPI_E_COMMUNICATION);
    d->Close();
    // A closed handle gives the same result as the bad buffers above, so the code alone does not
    // tell them apart.
    EXPECT_EQ(d->IoCtl(SimTestDriver::kEcho, buf, 4, buf, &size, nullptr), KVAPI_E_COMMUNICATION);
}

TEST_F(SimDriverTest, SynchronousRequestWaitsForALateCompletionAndEndsWhenTheHandleCloses)
{
    DriverPtr d = OpenDriver(0, true);
    uint8_t reply[8] = {};
    int size = sizeof reply;
    KVAPI_RESULT r = KVAPI_E_INTERNAL;
    // The event request stays parked, so IoCtl blocks this thread. The result, size and reply are
    // shared by reference and may be read only after join.
    std::thread waiter([&] { r = d->IoCtl(SimTestDriver::kWaitEvent, nullptr, 0, reply, &size, nullptr); });
    // A signal sent before the request is queued would complete nothing and leave the waiter
    // blocked, so the test first waits until the device holds it.
    while (m_Dev0->WaitingCount() == 0)
        std::this_thread::yield();
    // Synchronous requests carry port index -1, so no signal for a single port reaches them; -1
    // signals every port.
    EXPECT_EQ(m_Dev0->SignalEvent(-1), 1);
    waiter.join();
    EXPECT_EQ(r, KVAPI_OK);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(Word(reply + 4), 1u);

    std::thread closed([&] { r = d->IoCtl(SimTestDriver::kWaitEvent, nullptr, 0, reply, &size, nullptr); });
    while (m_Dev0->WaitingCount() == 0)
        std::this_thread::yield();
    // Closing from this thread must release the other one, which is still inside IoCtl on the same
    // handle.
    d->Close();
    closed.join();
    EXPECT_EQ(r, KVAPI_E_CANCELLED);
    EXPECT_EQ(m_Dev0->CancelledCount(), 1);
}

TEST_F(SimDriverTest, AsynchronousRequestRulesOnStateAndHandle)
{
    DriverPtr sync = OpenDriver(0, false);
    RequestPtr req = MakeRequest(SimTestDriver::kWaitEvent, 0, 8);
    // Asynchronous requests need a handle opened as overlapped. Neither this refusal nor the one
    // for the closed handle changes the request, which is still idle and usable below.
    EXPECT_EQ(sync->IoCtlAsync(req.get()), KVAPI_E_INTERNAL);
    DriverPtr closed(GetXp()->CreateDriver(&kClass));
    EXPECT_EQ(closed->IoCtlAsync(req.get()), KVAPI_E_INTERNAL);

    DriverPtr d = OpenDriver(1, true);
    // KVAPI_E_STARTED means the request is in the wrong state for the call: idle when aborted or
    // waited for, or already started when started again.
    EXPECT_EQ(d->AbortAsync(req.get()), KVAPI_E_STARTED);
    std::vector<IXpAsyncIoCtl*> none;
    EXPECT_EQ(d->WaitAsyncAny(none, nullptr), KVAPI_E_COMMUNICATION);
    std::vector<IXpAsyncIoCtl*> idle{req.get()};
    EXPECT_EQ(d->WaitAsyncAny(idle, nullptr), KVAPI_E_STARTED);

    EXPECT_EQ(d->IoCtlAsync(req.get()), KVAPI_OK_PENDING);
    EXPECT_EQ(req->GetLastError(), XP_ERROR_IO_PENDING);
    EXPECT_EQ(d->IoCtlAsync(req.get()), KVAPI_E_STARTED);
    // Signalled before the wait begins: the completion is kept, and the wait finds it.
    m_Dev1->SignalEvent(0);
    EXPECT_EQ(d->WaitAsync(req.get()), KVAPI_OK);
    EXPECT_EQ(d->WaitAsync(req.get()), KVAPI_E_STARTED);  // idle again
}

TEST_F(SimDriverTest, RequestCompletedAtOnceStaysPendingUntilWaitedFor)
{
    DriverPtr d = OpenDriver(0, true);
    RequestPtr req = MakeRequest(SimTestDriver::kEcho, -1, 16);
    req->ResizeInBuf(3);
    std::memcpy(req->GetInBuf(nullptr), "abc", 3);
    // The device completes an echo inside IoControl, hence KVAPI_OK and not KVAPI_OK_PENDING. The
    // request still has to be waited for before it can be started again.
    ASSERT_EQ(d->IoCtlAsync(req.get()), KVAPI_OK);
    EXPECT_EQ(d->IoCtlAsync(req.get()), KVAPI_E_STARTED);
    EXPECT_EQ(d->WaitAsync(req.get()), KVAPI_OK);
    int size = 0;
    const uint8_t* out = req->GetOutBuf(&size);
    EXPECT_EQ(size, 16);  // a successful request keeps its output size
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 3), "abc");
}

TEST_F(SimDriverTest, RequestRefusedAtOnceIsNotPending)
{
    DriverPtr d = OpenDriver(0, true);
    RequestPtr req = MakeRequest(SimTestDriver::kFail, -1, 4);
    req->ResizeInBuf(4);
    const uint32_t status = 0xE000000Au;
    std::memcpy(req->GetInBuf(nullptr), &status, 4);
    // A failure known at the start is returned by the start itself, already mapped, while
    // GetLastError keeps the raw word. The request is idle again, so there is nothing to abort or
    // wait for.
    EXPECT_EQ(d->IoCtlAsync(req.get()), KVAPI_E_IN_USE);
    EXPECT_EQ(req->GetLastError(), status);
    EXPECT_EQ(d->AbortAsync(req.get()), KVAPI_E_STARTED);
}

TEST_F(SimDriverTest, WaitAnyGivesTheRequestThatCompleted)
{
    DriverPtr d = OpenDriver(0, true);
    std::vector<RequestPtr> reqs;
    std::vector<IXpAsyncIoCtl*> list;
    for (int port = 0; port < 3; ++port) {
        reqs.push_back(MakeRequest(SimTestDriver::kWaitEvent, port, 8));
        list.push_back(reqs.back().get());
        ASSERT_EQ(d->IoCtlAsync(list.back()), KVAPI_OK_PENDING);
    }
    int index = -1;
    std::thread signaller([&] {
        while (m_Dev0->SignalEvent(2) == 0)
            std::this_thread::yield();
    });
    // Blocks until one of the three ends; only port 2 is signalled, so index must be its place in
    // the list.
    ASSERT_EQ(d->WaitAsyncAny(list, &index), KVAPI_OK);
    signaller.join();
    EXPECT_EQ(index, 2);
    // The first reply word is the port, which ties the reply to the right request.
    EXPECT_EQ(Word(reqs[2]->GetOutBuf(nullptr)), 2u);
    EXPECT_EQ(m_Dev0->WaitingCount(), 2u);

    // A request that failed later keeps only what the driver returned.
    ASSERT_EQ(d->IoCtlAsync(list[2]), KVAPI_OK_PENDING);
    ASSERT_TRUE(m_Dev0->FailWaiting(0xE0000007u, 3));  // the oldest: port 0
    // The wait says that a request ended, not that it succeeded: port 0 failed, yet the result is
    // KVAPI_OK.
    ASSERT_EQ(d->WaitAsyncAny(list, &index), KVAPI_OK);
    EXPECT_EQ(index, 0);
    int size = -1;
    reqs[0]->GetOutBuf(&size);
    // The output shrinks from 8 bytes to the 3 the device reported with the failure.
    EXPECT_EQ(size, 3);
}

TEST_F(SimDriverTest, FailedRequestWithoutRoomForAReplyEndsWithNoOutput)
{
    DriverPtr d = OpenDriver(0, true);
    RequestPtr req = MakeRequest(SimTestDriver::kWaitEvent, 0, 0);
    ASSERT_EQ(d->IoCtlAsync(req.get()), KVAPI_OK_PENDING);
    // The device reports 4 bytes for a buffer of 0, so the output size must be limited by the
    // buffer and not taken from the report.
    ASSERT_TRUE(m_Dev0->FailWaiting(0xE0000007u, 4));
    ASSERT_EQ(d->WaitAsync(req.get()), KVAPI_OK);
    int size = -1;
    EXPECT_EQ(req->GetOutBuf(&size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(SimDriverTest, AbortEndsTheWaitAndCancelsTheWaitersRequests)
{
    DriverPtr d = OpenDriver(0, true);
    RequestPtr first = MakeRequest(SimTestDriver::kWaitEvent, 0, 8);
    RequestPtr second = MakeRequest(SimTestDriver::kWaitEvent, 1, 8);
    std::vector<IXpAsyncIoCtl*> list{first.get(), second.get()};
    ASSERT_EQ(d->IoCtlAsync(first.get()), KVAPI_OK_PENDING);
    ASSERT_EQ(d->IoCtlAsync(second.get()), KVAPI_OK_PENDING);
    // Aborts from another thread while this one waits. Either may come first: an abort that wins
    // leaves completed requests for the wait to find.
    std::thread aborter([&] { EXPECT_EQ(d->AbortAsync(second.get()), KVAPI_OK); });
    int index = -1;
    ASSERT_EQ(d->WaitAsyncAny(list, &index), KVAPI_OK);
    aborter.join();
    // Both requests were the waiting thread's: both are cancelled and the first in the list is found.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(m_Dev0->WaitingCount(), 0u);
    EXPECT_EQ(m_Dev0->CancelledCount(), 2);
    int size = -1;
    EXPECT_EQ(first->GetOutBuf(&size), nullptr);
    EXPECT_EQ(size, 0);
    // The second request was cancelled along with the first but has to be collected by a wait of
    // its own.
    ASSERT_EQ(d->WaitAsync(second.get()), KVAPI_OK);
    EXPECT_EQ(second->GetOutBuf(&size), nullptr);
}

TEST_F(SimDriverTest, AbortReachesOnlyTheWaitingThreadsRequests)
{
    DriverPtr d = OpenDriver(0, true);
    RequestPtr other = MakeRequest(SimTestDriver::kWaitEvent, 5, 8);
    // Started on a thread of its own, which has ended before the abort below. The request must
    // survive both that and the abort.
    std::thread([&] { ASSERT_EQ(d->IoCtlAsync(other.get()), KVAPI_OK_PENDING); }).join();
    RequestPtr mine = MakeRequest(SimTestDriver::kWaitEvent, 0, 8);
    ASSERT_EQ(d->IoCtlAsync(mine.get()), KVAPI_OK_PENDING);
    ASSERT_EQ(d->AbortAsync(mine.get()), KVAPI_OK);
    ASSERT_EQ(d->WaitAsync(mine.get()), KVAPI_OK);
    // The one left is the port 5 request. It can still be signalled, and this thread can wait for
    // it although another one started it.
    EXPECT_EQ(m_Dev0->WaitingCount(), 1u);
    EXPECT_EQ(m_Dev0->SignalEvent(5), 1);
    ASSERT_EQ(d->WaitAsync(other.get()), KVAPI_OK);
    EXPECT_EQ(Word(other->GetOutBuf(nullptr)), 5u);
}

TEST_F(SimDriverTest, DeletingAPendingRequestCancelsIt)
{
    DriverPtr d = OpenDriver(0, true);
    RequestPtr req = MakeRequest(SimTestDriver::kWaitEvent, 0, 8);
    ASSERT_EQ(d->IoCtlAsync(req.get()), KVAPI_OK_PENDING);
    // The queue is checked straight afterwards, so deleting the request has to finish the cancel
    // before it returns.
    req.reset();
    EXPECT_EQ(m_Dev0->WaitingCount(), 0u);
    EXPECT_EQ(m_Dev0->CancelledCount(), 1);
}

TEST_F(SimDriverTest, RemovedDeviceEndsPendingRequestsAndRefusesNewOnes)
{
    DriverPtr d = OpenDriver(0, true);
    RequestPtr req = MakeRequest(SimTestDriver::kWaitEvent, 0, 8);
    ASSERT_EQ(d->IoCtlAsync(req.get()), KVAPI_OK_PENDING);
    // Read before the unplug, so that the removal shows as a change from this number.
    const uint64_t generation = XpDriverRegistry::Get().GetGeneration();
    m_Dev0->Unplug();
    EXPECT_NE(XpDriverRegistry::Get().WaitChange(generation, 0), generation);
    // The removal ends the request as a cancel would: the wait succeeds and there is no output.
    ASSERT_EQ(d->WaitAsync(req.get()), KVAPI_OK);
    EXPECT_EQ(req->GetOutBuf(nullptr), nullptr);
    uint32_t v;
    int size = 4;
    // The handle was never closed, but requests on it fail once the device is gone.
    EXPECT_EQ(d->IoCtl(SimTestDriver::kGetValue, nullptr, 0, &v, &size, nullptr), KVAPI_E_COMMUNICATION);
    // The other device is now the class's first.
    std::string path;
    DriverPtr again(GetXp()->CreateDriver(&kClass));
    EXPECT_EQ(again->Open(0, false, true, nullptr, &path), KVAPI_OK);
    EXPECT_EQ(path, ClassPath(1));
    // The indexes close up after a removal: what was device 1 is now 0, and index 1 no longer
    // exists.
    EXPECT_EQ(again->Open(1, false, true, nullptr, nullptr), KVAPI_E_NOT_FOUND);
}

TEST_F(SimDriverTest, RegistryRefusesTakenAndBadNames)
{
    EXPECT_EQ(SimTestDriver::Plug({kClass, ClassPath(0), "dup", {}, 0}), nullptr);
    // The path "x" is free, but the fixed name is taken in another spelling. One bad name refuses
    // the whole device, so "x" must not remain registered either.
    EXPECT_EQ(SimTestDriver::Plug({kClass, "x", "dup", {"\\\\.\\KVA1xx-3"}, 0}), nullptr);
    EXPECT_EQ(SimTestDriver::Plug({kClass, std::string(256, 'p'), "long", {}, 0}), nullptr);
    EXPECT_FALSE(XpDriverRegistry::Get().FindByPath("x", nullptr));  // nothing of a refused device stays
    // Three names for two devices: a class path each, and the fixed name of the second.
    EXPECT_EQ(XpDriverRegistry::Get().List().size(), 3u);
}

TEST_F(SimDriverTest, ReadAndWriteMoveBytesThroughTheDevice)
{
    DriverPtr d = OpenDriver(0, false);
    // The device takes 5, 5 and 2 bytes, so Write must go on until all 12 are gone.
    EXPECT_EQ(d->Write("0123456789AB", 12), KVAPI_OK);  // the device takes 5 bytes a call
    EXPECT_EQ(d->Write(nullptr, 0), KVAPI_OK);
    char buf[32] = {};
    int n = -1;
    // Asks for 32 bytes and gets the 12 there are; a short read is a success, and n tells its
    // length.
    EXPECT_EQ(d->Read(buf, sizeof buf, &n), KVAPI_OK);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "0123456789AB");
    d->Close();
    // On a closed handle Read and Write give KVAPI_E_INTERNAL, whereas IoCtl gives
    // KVAPI_E_COMMUNICATION.
    EXPECT_EQ(d->Read(buf, sizeof buf, &n), KVAPI_E_INTERNAL);
    EXPECT_EQ(d->Write("x", 1), KVAPI_E_INTERNAL);
}

}  // namespace
