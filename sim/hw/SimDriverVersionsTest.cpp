// The driver-version functions against the simulated drivers: the default card, an old driver, no
// driver at all, a card reachable only by its fixed name, a USB driver answering on its old name and
// the block-based family's reader.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "device/DriverVersions.h"
#include "hw/SimHardware.h"
#include "os/XpDriverIo.h"
#include "os/XpDriverRegistry.h"
#include "os/XpNwApDriver.h"

namespace {

// A USB driver that answers only its old version request on "\\.\Kvu2xx-0".
class OldUsbDriver : public IXpDriverDevice {
public:
    // Completes each request before returning, so none stays pending.
    void IoControl(const std::shared_ptr<XpDriverIo>& io) override
    {
        // Another code, or room for fewer than the four version words, fails with no data.
        if (io->GetCode() != 0xB09036B0u || io->GetOutSize() < 16) {
            io->Complete(0xE0000005u, 0);
            return;
        }
        const int32_t v[4] = {4, 9, 2, 17};
        std::memcpy(io->GetOut(), v, 16);
        io->Complete(0, 16);
    }
};

// Installed cards and the version reader outlast a single test, so both are reset after each one;
// otherwise the next test would find them.
class SimDriverVersionsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SimHardware::RemoveAll();
        SetPcieDriverVersionReader(nullptr);
    }
};

TEST_F(SimDriverVersionsTest, DefaultCardListsKvaAndKvaNwAndPasses)
{
    ASSERT_TRUE(SimHardware::InstallDefault());
    std::vector<DriverVersionRecord> list;
    ASSERT_EQ(ListDriverVersions(-1, list), KVAPI_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_Name, u"Kva");
    EXPECT_EQ(list[0].m_Family, kDriverFamilyKva);
    EXPECT_EQ(list[1].m_Name, u"KvaNw");
    // Both records carry the same version, since one simulated card stands behind the two names.
    for (const DriverVersionRecord& r : list) {
        EXPECT_EQ(r.m_Major, 4);
        EXPECT_EQ(r.m_Minor, 28);
        EXPECT_EQ(r.m_Bugfix, 1);
        EXPECT_EQ(r.m_Build, 0);
    }
    EXPECT_EQ(CheckDriverVersions(0), KVAPI_OK);
    int v[4] = {};
    ASSERT_EQ(GetDriverVersion(2, &v[0], &v[1], &v[2], &v[3]), KVAPI_OK);
    EXPECT_EQ(v[1], 28);
    // Number 2 is answered and 3 is not supported, while a null output pointer or an unknown
    // family in the check is an invalid argument.
    EXPECT_EQ(GetDriverVersion(3, &v[0], &v[1], &v[2], &v[3]), KVAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(GetDriverVersion(0, nullptr, &v[1], &v[2], &v[3]), KVAPI_E_INVALID_ARG);
    EXPECT_EQ(CheckDriverVersions(7), KVAPI_E_INVALID_ARG);
    ASSERT_EQ(GetSdkVersion(&v[0], &v[1], &v[2], &v[3]), KVAPI_OK);
    EXPECT_EQ(v[3], 138);
}

TEST_F(SimDriverVersionsTest, AnOldDriverIsIncompatible)
{
    SimKvaFixture old = SimKvaDefaultFixture(0);
    old.m_DriverVersion = {4, 20, 0, 9};
    ASSERT_TRUE(SimHardware::Install({old}));
    EXPECT_EQ(CheckDriverVersions(0), KVAPI_E_DRIVER_INCOMP);
}

TEST_F(SimDriverVersionsTest, NoDriverGivesAnEmptyListAndTheNetworkAdapterReadersFailure)
{
    SimHardware::RemoveAll();
    // Starts with three records, so the empty list below proves that a failed listing clears what
    // the caller passed in.
    std::vector<DriverVersionRecord> list(3);
    EXPECT_EQ(ListDriverVersions(-1, list), KVAPI_E_NO_DEVICE);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(CheckDriverVersions(0), KVAPI_E_NO_DEVICE);
    EXPECT_EQ(CheckDriverVersions(1), KVAPI_E_NO_DEVICE);
    int v[4];
    EXPECT_EQ(GetNwApDriverVersion(&v[0], &v[1], &v[2], &v[3]), KVAPI_E_NO_DEVICE);
}

TEST_F(SimDriverVersionsTest, ACardReachableOnlyByItsFixedNameStillGivesItsVersion)
{
    SimKvaFixture legacy = SimKvaDefaultFixture(0);
    legacy.m_LegacyNameOnly = true;
    ASSERT_TRUE(SimHardware::Install({legacy}));
    int v[4] = {};
    ASSERT_EQ(GetKvaDriverVersion(v[0], v[1], v[2], v[3]), KVAPI_OK);
    EXPECT_EQ(v[0], 4);
    // The last traced code shows that the version came from a request that reached the card. The
    // network name has no such way in, hence NO_DEVICE below.
    EXPECT_EQ(SimHardware::Card(0)->Trace().back().m_Code, 0xB02C707Cu);
    EXPECT_EQ(GetKvaNwDriverVersion(&v[0], &v[1], &v[2], &v[3]), KVAPI_E_NO_DEVICE);
}

TEST_F(SimDriverVersionsTest, UsbDriverOnItsOldNameGivesItsVersion)
{
    SimHardware::RemoveAll();
    auto usb = std::make_shared<OldUsbDriver>();
    // Registered directly with the driver registry, not through SimHardware, under the old device
    // path only.
    ASSERT_EQ(XpDriverRegistry::Get().Add(usb, {{false, XpGuid{}, "\\\\.\\Kvu2xx-0", "Kvu"}}), KVAPI_OK);
    int v[4] = {};
    EXPECT_EQ(GetKvuDriverVersion(&v[0], &v[1], &v[2], &v[3]), KVAPI_OK);
    EXPECT_EQ(v[1], 9);
    EXPECT_EQ(v[3], 17);
    EXPECT_EQ(CheckDriverVersions(1), KVAPI_OK);
    std::vector<DriverVersionRecord> list;
    ASSERT_EQ(ListDriverVersions(1, list), KVAPI_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_Name, u"Kvu");
    // TearDown removes only simulated cards, so this device has to be taken out by the test
    // itself.
    XpDriverRegistry::Get().Remove(usb.get());
}

TEST_F(SimDriverVersionsTest, BothPcieFamiliesListKvaFirst)
{
    ASSERT_TRUE(SimHardware::InstallDefault());
    // Answers for instance 3 alone, so the listing has to reach it although other instances report
    // NOT_FOUND.
    SetPcieDriverVersionReader([](int instance, int version[4]) {
        if (instance != 3)
            return KVAPI_E_NOT_FOUND;
        version[0] = 1;
        version[1] = 3;
        version[2] = 0;
        version[3] = 99;
        return KVAPI_OK;
    });
    std::vector<DriverVersionRecord> list;
    // Family 0 leaves out the KvaNw record that the -1 listing of the same default card contains.
    ASSERT_EQ(ListDriverVersions(0, list), KVAPI_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_Name, u"Kva");
    EXPECT_EQ(list[1].m_Name, u"KvPcie");
    EXPECT_EQ(list[1].m_Family, kDriverFamilyKvPcie);
    // 1.3.0.99 is older than 1.3.1.0.
    EXPECT_EQ(CheckDriverVersions(0), KVAPI_E_DRIVER_INCOMP);
}

TEST(DriverVersionChecks, Minimums)
{
    const struct {
        int v[4];
        KVAPI_RESULT kva, pcie, kvu;
    } rows[] = {
        {{4, 20, 1, 0}, KVAPI_OK, KVAPI_OK, KVAPI_OK},
        {{4, 20, 0, 999}, KVAPI_E_DRIVER_INCOMP, KVAPI_OK, KVAPI_OK},
        {{4, 8, 0, 0}, KVAPI_E_DRIVER_INCOMP, KVAPI_OK, KVAPI_OK},
        {{4, 7, 9, 0}, KVAPI_E_DRIVER_INCOMP, KVAPI_OK, KVAPI_E_DRIVER_INCOMP},
        {{1, 3, 1, 0}, KVAPI_E_DRIVER_INCOMP, KVAPI_OK, KVAPI_E_DRIVER_INCOMP},
        {{1, 3, 0, 5}, KVAPI_E_DRIVER_INCOMP, KVAPI_E_DRIVER_INCOMP, KVAPI_E_DRIVER_INCOMP},
        {{5, 0, 0, 0}, KVAPI_OK, KVAPI_OK, KVAPI_OK},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(CheckKvaDriverVersion(r.v[0], r.v[1], r.v[2], r.v[3]), r.kva);
        EXPECT_EQ(CheckPcieDriverVersion(r.v), r.pcie);
        EXPECT_EQ(CheckKvuDriverVersion(r.v[0], r.v[1], r.v[2], r.v[3]), r.kvu);
    }
}

}  // namespace
