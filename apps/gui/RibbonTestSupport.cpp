/*
 * Gives the ribbon tests their started program, device inventories and a readable difference of
 * two parameter sets. The difference compares raw bytes and turns offsets into names with a table
 * built once and sorted by offset. A test typically builds an inventory with MakeDevice and
 * MakeInventory, hands it to Publish, which writes it into the engine's status record and runs a
 * tick, and then works on the ribbon through Pick and Slide. These change the control first and
 * then run its command, so the handler sees the new value.
 */
#include "RibbonTestSupport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace
{
// A named byte range of ParSetImage: offset counts from the start of the image, size is in bytes.
struct Field
{
    size_t offset;
    size_t size;
    std::string name;
};

// Relies on a callable named add in the calling scope. The field's own name becomes the reported
// name, so renaming a field changes the expected texts in tests.
#define KV_TOP(f) add(offsetof(ParSetImage, f), sizeof(ParSetImage::f), #f)

// Lists the fields by hand; a field that is not entered here shows up in differences as "@offset".
// The literal element sizes, such as 128 and 520, must agree with the record's layout, or the
// names shift to the wrong bytes.
std::vector<Field> BuildFields()
{
    std::vector<Field> fields;
    auto add = [&](size_t off, size_t size, std::string name) { fields.push_back({off, size, std::move(name)}); };
    for (int i = 0; i < 32; ++i)
        add(offsetof(ParSetImage, source_item_keys) + size_t(i) * 128, 128, "source_item_keys[" + std::to_string(i) + "]");
    for (int i = 0; i < 7; ++i)
        add(offsetof(ParSetImage, source_file_paths) + size_t(i) * 520, 520, "source_file_paths[" + std::to_string(i) + "]");
    for (int i = 0; i < 12; ++i)
        add(offsetof(ParSetImage, source_keys) + size_t(i) * 128, 128, "source_keys[" + std::to_string(i) + "]");
    for (int s = 0; s < ParSetImage::kSources; ++s)
    {
        const size_t base = offsetof(ParSetImage, sources) + size_t(s) * sizeof(SourceRecord);
        const std::string p = "sources[" + std::to_string(s) + "].";
// Defined inside the loop because it uses that round's base and name prefix p, for example
// "sources[2].card_type".
#define KV_SRC(f) add(base + offsetof(SourceRecord, f), sizeof(SourceRecord::f), p + #f)
        KV_SRC(port_group);
        KV_SRC(quad_mapping);
        KV_SRC(quad_mapping_2si);
        KV_SRC(configured);
        KV_SRC(card_type);
        KV_SRC(quadlink_capable);
        KV_SRC(card_port);
        KV_SRC(group_ports);
        KV_SRC(card_serial);
        KV_SRC(file_path);
#undef KV_SRC
    }
    for (int k = 0; k < ParSetImage::kPanes; ++k)
    {
        const size_t base = offsetof(ParSetImage, panes) + size_t(k) * sizeof(PaneRecord);
        const std::string p = "panes[" + std::to_string(k) + "].";
        add(base + offsetof(PaneRecord, pane_type), 4, p + "pane_type");
        add(base + offsetof(PaneRecord, pane_setting), 4, p + "pane_setting");
        // The members of an item are entered one by one, so a change names the exact switch, mode
        // or opacity. Padding between them belongs to no field.
        for (int i = 0; i < PaneRecord::kOsdItems; ++i)
        {
            const size_t item = base + offsetof(PaneRecord, osd_items) + size_t(i) * sizeof(OsdItem);
            const std::string q = p + "osd_items[" + std::to_string(i) + "].";
            add(item + offsetof(OsdItem, on), 1, q + "on");
            add(item + offsetof(OsdItem, mode), 4, q + "mode");
            add(item + offsetof(OsdItem, opacity), 4, q + "opacity");
        }
    }
    for (int k = 0; k < ParSetImage::kUserPanes; ++k)
    {
        const size_t base = offsetof(ParSetImage, pane_view) + size_t(k) * sizeof(PaneView);
        const std::string p = "pane_view[" + std::to_string(k) + "].";
        // Entered as three 4-byte values from the start of the record, by position rather than by
        // member name.
        for (int f = 0; f < 3; ++f)
            add(base + size_t(f) * 4, 4, p + "hover[" + std::to_string(f) + "]");
        add(base + offsetof(PaneView, show_pane), 4, p + "show_pane");
        add(base + offsetof(PaneView, grid_y), 4, p + "grid_y");
        add(base + offsetof(PaneView, grid_x), 4, p + "grid_x");
        add(base + offsetof(PaneView, grid_width_pct), 4, p + "grid_width_pct");
        add(base + offsetof(PaneView, grid_height_pct), 4, p + "grid_height_pct");
        add(base + offsetof(PaneView, grid_derived_a), 8, p + "grid_derived_a");
        add(base + offsetof(PaneView, grid_derived_b), 8, p + "grid_derived_b");
    }
    for (int i = 0; i < 4; ++i)
        add(offsetof(ParSetImage, settings_available) + size_t(i) * 4, 4, "settings_available[" + std::to_string(i) + "]");
    KV_TOP(quad_link_4k);
    KV_TOP(quad_link_4k_on);
    KV_TOP(mapping_quadrant);
    KV_TOP(mapping_2si);
    KV_TOP(audio_source);
    KV_TOP(picture_mode);
    KV_TOP(original_size);
    KV_TOP(freeze);
    KV_TOP(current_source_index);
    KV_TOP(input_select_state);
    KV_TOP(quad_split_available);
    KV_TOP(opacity);
    KV_TOP(overlay);
    KV_TOP(signal_type);
    KV_TOP(card_port_osd);
    KV_TOP(cc608);
    KV_TOP(audio_meter);
    KV_TOP(view_mode);
    KV_TOP(ribbon_category);
    KV_TOP(view_quad_split);
    KV_TOP(audio_list_flag);
    KV_TOP(fullscreen);
    KV_TOP(source_count);
    KV_TOP(chosen_source_count);
    KV_TOP(source_changed);
    KV_TOP(channel_pair);
    KV_TOP(channels);
    KV_TOP(peak_meter_groups);
    KV_TOP(refresh_guard);
    KV_TOP(view_rect);
    KV_TOP(view_pos);
    KV_TOP(desktop_width);
    // ParSetDiff walks the table once with an index that only moves forward, so the entries must
    // be in ascending order. The order of the add calls above therefore does not matter.
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
    return fields;
}
#undef KV_TOP
} // namespace

// Returns the names in the order of their offsets, each changed field once, however many of its
// bytes differ.
std::vector<std::string> ParSetDiff(const ParSetImage& before, const ParSetImage& after)
{
    static const std::vector<Field> fields = BuildFields();
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&after);
    std::vector<std::string> out;
    // The slots of process-local addresses and the status record are not the set's settings.
    const size_t skip[][2] = {{0, 8}, {offsetof(ParSetImage, stat_info_slot), 4}};
    size_t f = 0;
    for (size_t i = 0; i < sizeof(ParSetImage); ++i)
    {
        if (a[i] == b[i])
            continue;
        bool skipped = false;
        for (const auto& s : skip)
            skipped = skipped || (i >= s[0] && i < s[0] + s[1]);
        if (skipped)
            continue;
        // Moves to the first field that ends behind byte i. That field may also start behind i, in
        // which case the byte lies in a gap and is named by its offset.
        while (f < fields.size() && fields[f].offset + fields[f].size <= i)
            ++f;
        std::string name = f < fields.size() && fields[f].offset <= i ? fields[f].name : "@" + std::to_string(i);
        if (out.empty() || out.back() != name)
            out.push_back(name);
        // Jumps to the last byte of the reported field; the loop's increment then goes on behind
        // it. For a field at 100 with size 4 and a difference at 101, i becomes 103 and the next
        // byte compared is 104.
        if (f < fields.size() && fields[f].offset <= i)
            i = fields[f].offset + fields[f].size - 1;
    }
    return out;
}

DeviceEntry MakeDevice(int32_t type, int64_t serial, std::initializer_list<PortSpec> ports, int32_t subType,
                       int32_t keyExtra)
{
    // Zeroed first, so unused port slots and members not set here compare equal between fixtures.
    DeviceEntry d{};
    d.serial = serial;
    d.type_number = type;
    d.sub_type = subType;
    d.key_extra = keyExtra;
    int n = 0;
    for (const PortSpec& p : ports)
    {
        // Ports beyond the capacity are dropped, and num_ports counts only those stored.
        if (n >= DeviceEntry::kMaxPorts)
            break;
        d.ports[n].port_code = p.code;
        d.ports[n].port_flags = p.flags;
        ++n;
    }
    d.num_ports = n;
    return d;
}

DeviceInventory MakeInventory(std::initializer_list<DeviceEntry> devices)
{
    DeviceInventory inv{};
    for (const DeviceEntry& d : devices)
    {
        if (inv.device_count >= DeviceInventory::kMaxDevices)
            break;
        inv.devices[inv.device_count] = d;
        // The index is the position in the inventory and replaces whatever the given entry held.
        inv.devices[inv.device_count].device_index = inv.device_count;
        // Total over the stored devices: two devices with 3 and 2 ports give 5. Devices dropped
        // for lack of room add nothing.
        inv.port_count += d.num_ports;
        ++inv.device_count;
    }
    return inv;
}

RibbonHarness::RibbonHarness()
{
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow. After a failure the test therefore still runs on.
    EXPECT_EQ(z.Init(), -1000);
}

void RibbonHarness::Publish(const DeviceInventory& inventory, int noCaptureDevice)
{
    // The three fields are written before the tick, since the tick is where the program takes them
    // over.
    z.api.engineStatus->device_inventory = inventory;
    z.api.engineStatus->inventory_ready = 1;
    z.api.engineStatus->no_capture_device = noCaptureDevice;
    z.Ticks(1);
}

std::vector<std::string> RibbonHarness::Items(int id)
{
    std::vector<std::string> items;
    // A missing or hidden control gives an empty list, just like an empty box; use Find to tell
    // them apart.
    if (const RibbonElement* e = Find(id))
        for (const RibbonComboItem& i : e->items)
            items.push_back(i.text);
    return items;
}

std::string RibbonHarness::Selected(int id)
{
    const RibbonElement* e = Find(id);
    return e ? e->SelectedText() : std::string("<none>");
}

bool RibbonHarness::Pick(int id, const std::string& text)
{
    RibbonElement* e = Find(id);
    // A text that is not in the list makes the selection fail, so the command does not run and the
    // handler sees no change.
    if (!e || !e->SelectItem(e->FindItem(text)))
        return false;
    // The result is that of the command, so false can also come from Execute after a successful
    // selection.
    return Run(id);
}

bool RibbonHarness::Slide(int id, int position)
{
    RibbonElement* e = Find(id);
    if (!e)
        return false;
    // A position outside the slider's range is clamped here, so the command works with the clamped
    // value.
    e->SetPosition(position);
    return Run(id);
}

std::string RibbonHarness::CategoryDump(int index)
{
    const std::string all = Ribbon().Dump();
    // The space behind the number keeps index 1 from matching "category 10".
    const size_t from = all.find("category " + std::to_string(index) + " ");
    if (from == std::string::npos)
        return {};
    // Searching with the line break finds a header only at the start of a line. The cut keeps that
    // line break, so the section ends with a complete line; the last category runs to the end of
    // the dump.
    const size_t to = all.find("\ncategory ", from);
    return all.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
}
