#pragma once
// Support for the ribbon tests: the started headless program with an engine inventory, a field-named
// difference of two parameter sets, and inventory fixtures.

#include "GuiTestSupport.h"
#include "RibbonLayout.h"

#include <DeviceInventory.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The fields in which two images differ, named as in the record ("sources[2].card_type",
// "panes[1].osd_items[3].on"); bytes outside the named fields show as "@offset".
std::vector<std::string> ParSetDiff(const ParSetImage& before, const ParSetImage& after);

struct PortSpec
{
    int32_t code;
    int32_t flags = kPortFlagInput;
};

DeviceEntry MakeDevice(int32_t type, int64_t serial, std::initializer_list<PortSpec> ports, int32_t subType = 0,
                       int32_t keyExtra = 0);
DeviceInventory MakeInventory(std::initializer_list<DeviceEntry> devices);

// The program started, with the engine's status record at hand.
class RibbonHarness
{
public:
    RibbonHarness();

    // The engine publishes an inventory (or reports no capture device); one tick and one idle pass
    // bring it into the ribbon.
    void Publish(const DeviceInventory& inventory, int noCaptureDevice = 0);

    RibbonModel& Ribbon() { return z.Frame().Ribbon(); }
    RibbonElement* Find(int id) { return Ribbon().FindById(id); }
    std::vector<std::string> Items(int id);
    std::string Selected(int id);
    // Picks the item with this text and runs the box's command; false when the box or the item is missing.
    bool Pick(int id, const std::string& text);
    // Sets the slider's position and runs its command.
    bool Slide(int id, int position);
    bool Run(int id) { return z.Frame().Commands().Execute(id); }
    CommandUi Ui(int id) { return z.Frame().Commands().Update(id); }
    // One idle pass (the update handlers).
    void Idle() { z.App().RunIdle(); }
    // The category dump between "category <index>" and the next one.
    std::string CategoryDump(int index);

    HeadlessZivra z;
};
