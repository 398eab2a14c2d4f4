// Input sources: the source lists from the engine's device inventory, storing a chosen source in
// its slot's record, the audio-source list and the hover flags of the "Input Select" controls.

#include "CMainFrame.h"

#include "CZivraApp.h"
#include "CommandPatterns.h"
#include "RibbonLayout.h"
#include "ZivraStrings.h"

#include <RecordText.h>
#include <SourceKey.h>

#include <cinttypes>
#include <cstring>

namespace
{
// source_item_keys runs parallel to the items of a source box: entry i is the key of item i. Up to
// 30 ports fit at 1 to 30, which leaves entry 31 for the file.
constexpr int kKeyCount = 32;
// "-" takes key 0 and the file entry the last one: the rest are device ports.
constexpr int kLastPortKey = kKeyCount - 2;
constexpr const char* kOpenFileFilter = "captured KVSDI Files (*.kvsdi)|*.kvsdi||";

bool IsUsbType(int32_t type)
{
    return type == 268 || type == 372;
}

// Decides port_group in SelectSource: the three group codes and the special port set it.
bool IsGroupFlagPort(int32_t port)
{
    return port == kPortCodeQuadGroup3 || port == kPortCodeQuadGroup2 || port == kPortCodeQuadGroup1 ||
           port == kPortCodeSpecial;
}

// Builds the text shown for a port. Type 2995 with sub-type 2 and port 1 gives "KVA-2995B.1"; if
// another device has the same type number, the serial number follows in brackets to tell them
// apart.
std::string SourceItemText(const DeviceInventory& inv, int device, int32_t port)
{
    const DeviceEntry& d = inv.devices[device];
    const bool revisionB = d.type_number == 2995 && d.sub_type == 2;
    std::string text;
    if (IsUsbType(d.type_number))
    {
        text = FormatText("KVU-%d.%d", d.type_number, port);
    }
    else
    {
        bool shared = false;
        for (int i = 0; i < inv.ValidDeviceCount(); ++i)
            shared = shared || (i != device && inv.devices[i].type_number == d.type_number);
        text = revisionB ? FormatText("KVA-2995B.%d", port) : FormatText("KVA-%d.%d", d.type_number, port);
        if (shared)
            text += FormatText("  (%" PRId64 ")", d.serial);
    }
    // A group code replaces the whole text, including any serial number added above.
    if (port == kPortCodeQuadGroup1)
        text = revisionB ? FormatText("KVA-%dB.1-4", d.type_number) : FormatText("KVA-%d.1-4", d.type_number);
    else if (port == kPortCodeQuadGroup2)
        text = FormatText("KVA-%d.5-8", d.type_number);
    else if (port == kPortCodeQuadGroup3)
        text = FormatText("KVA-%d.9-12", d.type_number);
    return text;
}

// An index outside the table gives an empty key, so callers can pass an item position unchecked.
std::string KeyOf(const ParSetImage& set, int index)
{
    return index >= 0 && index < kKeyCount ? Utf16ToUtf8(FieldText(set.source_item_keys[index])) : std::string();
}
} // namespace

// Fills a source box once and writes the matching keys in the same order. The update handler calls
// it on each pass, so it returns at once while the inventory is not ready or when the box already
// has items.
void CMainFrame::FillSourceList(int slot)
{
    ParSet& work = m_App.Working();
    RibbonElement* box = Ribbon().FindById(ID_SOURCE_BASE + slot);
    if (!box || work.Stat().inventory_ready != 1 || !box->items.empty())
        return;
    SetFieldText(work.source_item_keys[0], std::u16string_view(u"-"));
    box->AddItem("-");
    box->SelectItem(0);
    int key = 1;
    const DeviceInventory& inv = m_App.Applied().Stat().device_inventory;
    for (int d = 0; d < inv.ValidDeviceCount(); ++d)
    {
        const DeviceEntry& dev = inv.devices[d];
        for (int p = 0; p < dev.ValidPortCount(); ++p)
        {
            const PortRecord& port = dev.ports[p];
            // Skipped ports use up no key, which keeps items and keys in step.
            if (port.port_code == kPortCodeSpecial || (port.port_flags & kPortFlagInput) == 0)
                continue;
            // Leaves only the port loop, but key stays at its limit, so the following devices add
            // nothing either and the file entry still has its place.
            if (key > kLastPortKey)
                break;
            box->AddItem(SourceItemText(inv, d, port.port_code));
            const std::string k = FormatSourceKey(dev.type_number, port.port_code, dev.serial, dev.key_extra);
            SetFieldText(work.source_item_keys[key++], std::u16string_view(AsciiToUtf16(k)));
        }
    }
    box->AddItem("KVSDI File");
    // Sits directly after the last port: with three input ports they have keys 1 to 3 and the file
    // has key 4.
    SetFieldText(work.source_item_keys[key], std::u16string_view(AsciiToUtf16(kFileSourceKeyText)));
    Ribbon().Touch();

    // Start-up: the saved sources are chosen again while "Input Select" still has its first layout.
    const int active = Ribbon().ActiveCategory();
    if (active >= 0 && Ribbon().Category(active).panels.size() == 1)
    {
        bool found = false;
        int last = 1;
        for (int n = 1; n <= work.source_count; ++n)
        {
            // Slot 3 is passed over: sources 1 to 5 go to slots 1, 2, 4, 5 and 6, and a sixth
            // would give 7 and ends the loop.
            const int s = n < 3 ? n : n + 1;
            if (s > 6)
                break;
            // Looked up anew in each round, since SelectSource below can rebuild the category and
            // replace its boxes.
            RibbonElement* b = Ribbon().FindById(ID_SOURCE_BASE + s);
            if (!b)
                continue;
            const std::string stored = Utf16ToUtf8(FieldText(work.source_keys[s]));
            int match = -1;
            // An empty stored key must not be searched for, as it would match any unused, empty
            // key entry.
            for (int i = 0; !stored.empty() && i < static_cast<int>(b->items.size()) && i < kKeyCount; ++i)
                if (KeyOf(work, i) == stored)
                {
                    match = i;
                    break;
                }
            if (match >= 0)
            {
                b->SelectItem(match);
                found = true;
                last = match;
            }
            else
            {
                // A source that is no longer listed gets the last one found, or item 1 if none was
                // found so far.
                b->SelectItem(found ? last : 1);
            }
            // Applies only with the last source: for a count of 4, slots 1, 2 and 4 wait for slot
            // 5.
            SelectSource(s, true, n < work.source_count);
        }
    }
    // SelectSource sets the flag when it gets through, so this applies only if no source was
    // chosen again above.
    if (work.source_changed == 0)
        Apply();
}

// Turns the selected list entry into the slot's source record and updates what depends on it:
// pane, audio list, source count and categories. With reuse true a stored file path is taken
// without asking; with noApply true this function leaves its own Apply to the caller.
void CMainFrame::SelectSource(int slot, bool reuse, bool noApply)
{
    if (slot < 1 || slot > 6)
        return;
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    SourceRecord& rec = work.sources[slot];
    // The slot's previous source, whole: a cancelled file dialog brings it back.
    SourceRecord previous;
    std::memcpy(static_cast<void*>(&previous), &rec, sizeof previous);

    RibbonElement* box = Ribbon().FindById(ID_SOURCE_BASE + slot);
    // Without a box the slot is emptied, and nothing is applied or rebuilt.
    if (!box)
    {
        rec.configured = 0;
        rec.card_type = 0;
        rec.card_port = 0;
        rec.card_serial = 0;
        work.panes[slot].pane_type = 0;
        return;
    }
    if (box->selection < 0)
        return;
    SourceKeyFields key = ParseSourceKey(KeyOf(work, box->selection));

    bool cancelled = false;
    if (key.port == kFileSourcePort)
    {
        if (work.Stat().no_capture_device == 1)
        {
            // Without a capture device the file stays as it is.
        }
        else if (!reuse || FieldText(work.source_file_paths[slot]).empty())
        {
            // Declared outside the modal scope, so the scope ends as soon as the dialog closes and
            // the path is still there to be stored.
            std::optional<std::string> path;
            {
                AppBase::ModalScope modal(m_App);
                path = m_App.Dialogs().OpenFile("Open", kOpenFileFilter);
            }
            if (path)
            {
                const std::u16string p = Utf8ToUtf16(*path);
                SetFieldText(rec.file_path, std::u16string_view(p));
                // Kept a second time because choosing a port clears the path in the record; this
                // copy is what reuse reads later.
                SetFieldText(work.source_file_paths[slot], std::u16string_view(p));
            }
            else
            {
                cancelled = true;
            }
        }
        else
        {
            SetFieldText(rec.file_path, FieldText(work.source_file_paths[slot]));
        }
    }
    else
    {
        SetFieldText(rec.file_path, std::u16string_view());
    }

    if (cancelled)
    {
        // The slot keeps what it had, its path included, and its box shows that entry again.
        std::memcpy(static_cast<void*>(&rec), &previous, SourceRecord::kIdentityBytes);
        // Rebuilds the key text of the previous source to find its list entry, with
        // quadlink_capable as the fourth field. A slot that had no source finds nothing and
        // returns to "-".
        const std::string was = previous.card_type == kCardTypeFile
                                    ? std::string(kFileSourceKeyText)
                                    : FormatSourceKey(previous.card_type, previous.card_port, previous.card_serial,
                                                      previous.quadlink_capable);
        int item = 0;
        for (int i = 0; previous.card_type > 0 && i < static_cast<int>(box->items.size()) && i < 32; ++i)
            if (KeyOf(work, i) == was)
            {
                item = i;
                break;
            }
        box->SelectItem(item);
        // The assignments below run for a cancelled dialog too, so key must describe the previous
        // source. Type 0 makes a slot that was not configured come out that way again.
        key = {previous.card_type, previous.card_port, previous.card_serial, previous.quadlink_capable};
        if (previous.configured == 0)
            key.type = 0;
    }

    rec.card_serial = key.serial;
    rec.quadlink_capable = key.fourth;
    rec.configured = 1;
    rec.card_type = key.type;
    rec.card_port = key.port;
    rec.port_group = IsGroupFlagPort(key.port) ? 1 : 0;

    // A source needs both a type and a port. Otherwise the pane is hidden and the configured flag
    // set above is taken back.
    const bool shown = key.type > 0 && key.port > 0;
    work.pane_view[slot - 1].show_pane = shown ? 1 : 0;
    if (!shown)
        rec.configured = 0;
    if ((applied.view_quad_split == 1 || applied.view_quad_split == 2) && !shown)
        work.panes[slot].pane_type = -1;
    if (work.view_mode == 9 && shown)
        work.panes[slot].pane_type = 1;

    // Empties the audio list, so "Mouse Over" has to be added again afterwards, once the new
    // source count is known.
    RebuildAudioSourceList(true);
    if (!noApply)
        Apply();
    work.chosen_source_count = CountChosenSources();
    if (work.chosen_source_count > 1)
        if (RibbonElement* audio = Ribbon().FindById(ID_AUDIO_SOURCE))
            audio->AddItem("Mouse Over");
    if (work.source_changed == 0)
    {
        // Set before the rebuild, because that refills the boxes through FillSourceList, which
        // would apply again while the flag is 0. After the rebuild box must no longer be used.
        work.source_changed = 1;
        RebuildInputSelect(work.source_count);
    }
    UpdateCategoryVisibility();
}

void CMainFrame::RebuildAudioSourceList(bool selectFirst)
{
    ParSet& work = m_App.Working();
    RibbonElement* audio = Ribbon().FindById(ID_AUDIO_SOURCE);
    if (!audio)
        return;
    audio->RemoveAllItems();
    for (int k = 1; k <= 6; ++k)
    {
        const RibbonElement* b = Ribbon().FindById(ID_SOURCE_BASE + k);
        if (b && b->selection > 0 && b->SelectedText() != "-")
            audio->AddItem(b->SelectedText());
    }
    // Flips against the applied value, 0 to 1 and anything else to 0, so the working flag differs
    // from the applied one after each call, however often the list is rebuilt in between.
    work.audio_list_flag = m_App.Applied().audio_list_flag == 0 ? 1 : 0;
    if (selectFirst)
        audio->SelectItem(0);
    Ribbon().Touch();
}

void CMainFrame::OnSourceCombo(int slot)
{
    ParSet& work = m_App.Working();
    const ParSet& applied = m_App.Applied();
    // Makes SelectSource rebuild "Input Select" for the new choice.
    work.source_changed = 0;
    // Choosing a source in slot 1 leaves the overlay view for the separate windows, and captions
    // and audio meter are switched along with it.
    if (slot == 1 && work.view_quad_split == 1)
    {
        SetQuadWindowsView();
        const int32_t cc = CommandPattern::Toggle(work.cc608, applied.cc608);
        for (int p = 0; p <= 5; ++p)
            work.panes[p].osd_items[3].on = static_cast<uint8_t>(cc);
        Commands().Execute(ID_OSD_AUDIO_METER);
    }
    // With reuse false, choosing the file entry by hand asks for a file even if a path is stored.
    SelectSource(slot, false, false);
    Apply();
}

void CMainFrame::OnAudioSource()
{
    ParSet& work = m_App.Working();
    const RibbonElement* audio = Ribbon().FindById(ID_AUDIO_SOURCE);
    // Even without the list the working set is applied; a list without a selection does nothing.
    if (!audio)
    {
        Apply();
        return;
    }
    if (audio->selection < 0)
        return;
    const std::string text = audio->SelectedText();
    if (text == "Mouse Over")
    {
        // -1 means that the audio follows the pointer; otherwise the value is a slot number from 1
        // to 6.
        work.audio_source = -1;
    }
    else
    {
        // Searched from the top, so if slots 2 and 5 show the same text, 5 is taken. Without a
        // match the previous audio source stays.
        for (int k = 6; k >= 1; --k)
            if (ComboSelection(ID_SOURCE_BASE + k) >= 0 && ComboText(ID_SOURCE_BASE + k) == text)
            {
                work.audio_source = k;
                break;
            }
    }
    Apply();
}

// Runs with each update of the box, which is how the lists get filled once the inventory is ready.
// Only slot 1 polls, as one call covers all slots.
void CMainFrame::UpdateSourceCombo(int slot)
{
    FillSourceList(slot);
    if (slot == 1 && ActiveCategoryIndex() == 0)
        PollHover(true);
}

void CMainFrame::PollHover(bool inputSelect)
{
    ParSet& work = m_App.Working();
    for (int k = 1; k <= 6; ++k)
    {
        // The three ids belong to hover[0] to hover[2]. An entry of -1 is skipped and leaves its
        // flag as it was, while 0 is still looked up and its flag written.
        const int ids[3] = {inputSelect ? ID_SOURCE_BASE + k : 0, inputSelect ? ID_ANALYSE_BASE + k : ID_PANE_TYPE_BASE + k,
                            inputSelect ? -1 : ID_PANE_SETTING_BASE + k};
        for (int f = 0; f < 3; ++f)
        {
            if (ids[f] < 0)
                continue;
            work.pane_view[k - 1].hover[f] = Ribbon().IsPointerOver(ids[f]) ? 1 : 0;
            // Compared with the applied flag, so a resting pointer causes no further Apply once
            // the change has been taken over.
            if (work.pane_view[k - 1].hover[f] != m_App.Applied().pane_view[k - 1].hover[f])
                Apply();
        }
    }
}

void CMainFrame::RegisterSourceCommands()
{
    CommandRouter& c = Commands();
    for (int slot = 1; slot <= 6; ++slot)
    {
        const int id = ID_SOURCE_BASE + slot;
        c.OnCommand(id, [this, slot] { OnSourceCombo(slot); });
        c.OnUpdate(id, [this, slot](CommandUi& ui) {
            ui.enabled = m_App.Working().quad_link_4k_on == 0;
            UpdateSourceCombo(slot);
        });
    }
    c.OnCommand(ID_AUDIO_SOURCE, [this] { OnAudioSource(); });
}
