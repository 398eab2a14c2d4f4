// The default simulated card's inventory, as the engine publishes it, gives the GUI's source list.

#include <gtest/gtest.h>

#include <RecordText.h>

#include "RibbonTestSupport.h"
#include "engine/MxAvRecorderDemo.h"
#include "hw/SimHardware.h"

namespace
{
// Runs the engine's scan on the default simulated card and publishes the resulting inventory to
// the ribbon harness, then compares the item texts and keys of the source list.
TEST(InventorySourceList, DefaultCardGivesItsPortsAndGroup)
{
    ASSERT_TRUE(SimHardware::InstallDefault());
    auto engine = std::make_unique<MxAvRecorderDemo>();
    engine->m_Log = [](const char*) {};
    ASSERT_EQ(engine->InitDeviceList(), 5);

    RibbonHarness h;
    h.Publish(engine->m_Inventory);
    EXPECT_EQ(h.Items(504),
              (std::vector<std::string>{"-", "KVA-2100.1", "KVA-2100.2", "KVA-2100.3", "KVA-2100.4", "KVA-2100.1-4",
                                        "KVSDI File"}));
    // A card's key joins type, port code, serial and a final 0, so ports 1-4 as a group appear
    // with code 14. The first and last items do not come from the card.
    const char* keys[] = {"-", "2100.1.2100000000.0", "2100.2.2100000000.0", "2100.3.2100000000.0",
                          "2100.4.2100000000.0", "2100.14.2100000000.0", "1000.1002.0.0"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Utf16ToUtf8(FieldText(h.z.Working().source_item_keys[i])), keys[i]) << i;
    SimHardware::RemoveAll();
}
} // namespace
