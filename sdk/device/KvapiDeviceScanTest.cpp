/*
 * Runs both KvapiDeviceScan overloads against fake device families. The fixture stocks four
 * families, and its type numbers 1 to 6 follow the expected scan order, so a test can read the
 * order of a result from m_TypeNumber. The requests a family records show whether a scan reached
 * it and with which options.
 */
#include <kvapi/KvapiDeviceScan.h>

#include "device/DeviceScanAllTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using F = KvDeviceFamily;

class KvapiDeviceScanTest : public ::testing::Test
{
protected:
    FakeFamilies families;

    void SetUp() override
    {
        // Each entry is a serial and a type number. Serials 100 and 300 occur twice, in different
        // families, to expose an unstable sort.
        families[F::OlderPcie].devices = {{300, 1}, {-2, 2}};
        families[F::Usb].devices = {{100, 3}, {300, 4}};
        families[F::BlockPcie].devices = {{100, 5}};
        families[F::NetworkDevice].devices = {{3600000001, 6}};
    }
};

TEST_F(KvapiDeviceScanTest, CountingCallThenList)
{
    int found = -1;
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, KvapiDeviceScan(0, found, nullptr, false, 0));
    EXPECT_EQ(5, found);

    std::vector<KvDeviceDesc> descs(found);
    // found is both capacity and output. The capacity is passed by value, so setting numFound to 0
    // inside the call does not shrink it.
    EXPECT_EQ(KVAPI_OK, KvapiDeviceScan(found, found, descs.data(), false, 0));
    EXPECT_EQ(5, found);
    const int typesInScanOrder[] = {1, 2, 3, 4, 5};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(typesInScanOrder[i], descs[i].m_TypeNumber) << i;
}

TEST_F(KvapiDeviceScanTest, NullArrayWithEntriesWritesNothing)
{
    // 77 is a marker that must survive the refused call.
    int found = 77;
    EXPECT_EQ(KVAPI_E_INVALID_BUF, KvapiDeviceScan(3, found, nullptr, true, true, false, 1));
    EXPECT_EQ(77, found);
    EXPECT_TRUE(families[F::OlderPcie].requests.empty());
}

TEST_F(KvapiDeviceScanTest, SortIsStableBySerial)
{
    KvDeviceDesc descs[8];
    int found = 0;
    EXPECT_EQ(KVAPI_OK, KvapiDeviceScan(8, found, descs, true, 1));
    ASSERT_EQ(6, found);
    // The scan order of the serials is 300, -2, 100, 300, 100, 3600000001.
    const int64_t serials[] = {-2, 100, 100, 300, 300, 3600000001};
    const int types[] = {2, 3, 5, 1, 4, 6}; // equal serials keep their scan order
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(serials[i], descs[i].m_Serial) << i;
        EXPECT_EQ(types[i], descs[i].m_TypeNumber) << i;
    }

    // Any other sort mode keeps the scan order.
    EXPECT_EQ(KVAPI_OK, KvapiDeviceScan(8, found, descs, false, 2));
    EXPECT_EQ(300, descs[0].m_Serial);
}

TEST_F(KvapiDeviceScanTest, NoSortAfterAFailedScan)
{
    KvDeviceDesc descs[3];
    int found = 0;
    // Five devices meet room for three, so the first three stay in scan order; a sort would have
    // put -2 first.
    EXPECT_EQ(KVAPI_E_BUF_TOO_SMALL, KvapiDeviceScan(3, found, descs, false, 1));
    EXPECT_EQ(5, found);
    EXPECT_EQ(300, descs[0].m_Serial);
    EXPECT_EQ(-2, descs[1].m_Serial);
    EXPECT_EQ(100, descs[2].m_Serial);
}

TEST_F(KvapiDeviceScanTest, FlagsReachTheScan)
{
    KvDeviceDesc descs[8];
    int found = 0;
    families[F::NetworkCard].devices = {{900, 7}};
    EXPECT_EQ(KVAPI_OK, KvapiDeviceScan(8, found, descs, false, true, true, 0));
    EXPECT_EQ(6, found); // network cards, no network devices
    EXPECT_TRUE(families[F::NetworkDevice].requests.empty());
    ASSERT_EQ(1u, families[F::OlderPcie].requests.size());
    EXPECT_EQ(1, families[F::OlderPcie].requests[0].option2); // skip the driver-version check
    EXPECT_EQ(KVAPI_OK, KvapiDeviceScan(8, found, descs, true, 0));
    // The second request comes from the shorter overload, which passes false for the skip flag.
    EXPECT_EQ(0, families[F::OlderPcie].requests[1].option2);
}

TEST(KvapiDeviceScan, NoFamiliesNoDevices)
{
    int found = -1;
    // Without the fixture no devices are set up, so zero entries are enough and the call succeeds.
    EXPECT_EQ(KVAPI_OK, KvapiDeviceScan(0, found, nullptr, true, true, false, 1));
    EXPECT_EQ(0, found);
}

} // namespace
