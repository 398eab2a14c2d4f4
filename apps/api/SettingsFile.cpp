/*
 * Moves the settings between an XML file and the ParSet shared with the rest of the program. Load
 * parses the file into a document kept by the set, and Apply takes values through Reader,
 * converting the file's units to the set's. Save goes the other way: it builds a second document,
 * refreshes source keys and pane names in the set on the way, and hands the text to
 * WriteReplacing. Both directions must use matching names and inverse conversions. Load also
 * decides settings_path, the target of a later Save that is given no path.
 */
#include "SettingsFile.h"

#include <PaneType.h>
#include <RecordText.h>
#include <SourceKey.h>

#include <tinyxml2.h>

#include <kvapi/KvapiResult.h>

#include "os/XpReplaceFile.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using tinyxml2::XMLElement;

namespace
{
// Element and attribute names of the file.
constexpr const char* kRoot = "Zivra_Config";
constexpr const char* kTabInput = "TAB_InputSelect";
constexpr const char* kMenuSource = "MENU_InputSource";
constexpr const char* kSourceItems[4] = {"Source1", "Source2", "Source3", "Source4"};
// Entry i is the slot of kSourceItems[i], so Source3 belongs to slot 4.
constexpr int kSourceSlots[4] = {1, 2, 4, 5}; // slots 0 and 3 are not kept
constexpr const char* kMenu4k = "MENU_4K_Options";
constexpr const char* kMenuOsd = "MENU_OSD";
constexpr const char* kMenuAudio = "MENU_Audio";
// This name occurs under both the input tab and the analyser tab; Apply reads only the one under
// the input tab.
constexpr const char* kMenuLayout = "MENU_Layout";
constexpr const char* kTabAnalyser = "TAB_ANALYSER";
constexpr const char* kMenuPanels = "MENU_PanelTypeAndSettings";
constexpr const char* kPanelItems[6] = {"Panel1", "Panel2", "Panel3", "Panel4", "Panel5", "Panel6"};
constexpr const char* kTabPicture = "Tab_PictureSettings";
constexpr const char* kMenuPicture = "MENU_PictureSettings";
constexpr const char* kTabAudio = "TAB_AudioSettings";
constexpr const char* kMenuPeakLayout = "MENU_PeakMeterLayout";
constexpr const char* kMenuPeakGroup = "MENU_PeakMeterGroup";
constexpr const char* kGroupNames[4] = {"group_1", "group_2", "group_3", "group_4"};
constexpr const char* kTabGraph = "TAB_GRAPH_SETTINGS";
constexpr const char* kMenuGraph = "MENU_GraphSettings";
// In the file a file source is marked by this text in card_type, with its path in card_port. In
// the set the same source has the numeric key below and its path in source_file_paths.
constexpr std::string_view kFileSourceType = "KVSDI File";
constexpr std::u16string_view kFileSourceKey = u"1000.1002.0.0";

// The fixed pane layout written with defaults: {type, setting} of panes 1 to 6.
constexpr std::array<std::array<std::string_view, 2>, 6> kDefaultPanels = {{
    {"Video", "Frame"},
    {"Audio Meter", "Peak Meter"},
    {"Anc Data", "Anc Data List"},
    {"Waveform 1", "RGB"},
    {"Waveform 2", "YCbCr"},
    {"Vectorscope", "Scale 100"},
}};

// Callers calculate in 64 bits and narrow here, so an extreme number in the file ends at the limit
// instead of overflowing.
int32_t Saturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// A decimal integer at the start of the text, as atoi reads it; out-of-range values saturate.
int32_t ParseInt(std::string_view text)
{
    return static_cast<int32_t>(ParseDecimal(text, INT32_MIN, INT32_MAX));
}

// The size counts a terminating zero: with 22, a text of up to 21 bytes stays whole and a longer
// one keeps its first 21.
std::string Cut(const std::string& text, size_t bufferBytes)
{
    return text.size() < bufferBytes ? text : text.substr(0, bufferBytes - 1);
}

// Values of the file, found by tab / menu / optional item and attribute name. The search goes only
// as deep as the elements exist; the deepest element's text wins over its attribute.
class Reader
{
public:
    // The root must not be null, and it belongs to the document, so a Reader is valid only until
    // that document is cleared.
    explicit Reader(const XMLElement* root) : m_pRoot(root) {}

    // A missing tab gives no value, but a missing menu or item does not: the name is then looked
    // up on the nearest element found. Without Source3, for example, its card_type is sought on
    // MENU_InputSource itself. Files made by Save hold attributes only, so the text branch serves
    // files written in another form.
    std::optional<std::string> Text(const char* tab, const char* menu, const char* item, const char* name) const
    {
        const XMLElement* e = m_pRoot->FirstChildElement(tab);
        if (!e)
            return std::nullopt;
        if (const XMLElement* m = e->FirstChildElement(menu))
        {
            e = m;
            if (item)
                if (const XMLElement* it = m->FirstChildElement(item))
                    e = it;
        }
        if (const char* text = e->GetText())
            return std::string(text);
        if (const char* value = e->Attribute(name))
            return std::string(value);
        return std::nullopt;
    }

    std::optional<int32_t> Int(const char* tab, const char* menu, const char* item, const char* name) const
    {
        auto text = Text(tab, menu, item, name);
        if (!text)
            return std::nullopt;
        return ParseInt(*text);
    }

    // Stores transform(value) in field when the value is found.
    template <typename T, typename F>
    void Take(const char* tab, const char* menu, const char* name, T& field, F transform) const
    {
        // A value that is not found leaves the field as it was, so an incomplete file changes only
        // what it names.
        if (auto v = Int(tab, menu, nullptr, name))
            field = static_cast<T>(transform(*v));
    }
    void Take(const char* tab, const char* menu, const char* name, int32_t& field) const
    {
        Take(tab, menu, name, field, [](int32_t v) { return v; });
    }
    // A negative number counts as off here, whereas IsSet below takes it as set.
    void TakeFlag(const char* tab, const char* menu, const char* name, uint8_t& field) const
    {
        Take(tab, menu, name, field, [](int32_t v) { return v > 0 ? 1 : 0; });
    }
    // True when the value is found and not 0.
    bool IsSet(const char* tab, const char* menu, const char* name) const
    {
        auto v = Int(tab, menu, nullptr, name);
        return v && *v != 0;
    }

private:
    const XMLElement* m_pRoot;
};

// An empty settings_path makes a Save without a path write nothing, so clearing it is how a file
// is kept from being overwritten.
void StorePath(ParSet& set, const std::string& path)
{
    // A path that does not fit would name another file: keep none rather than a cut one.
    if (path.size() < sizeof(set.settings_path) && path.find('\0') == std::string::npos)
        SetFieldText(set.settings_path, std::string_view(path));
    else
        SetFieldText(set.settings_path, std::string_view());
}

// Fills keys and file paths of the four kept slots and counts the sources in use. An entry that is
// skipped keeps the key its slot had before.
void ReadSources(const Reader& r, ParSet& set)
{
    int count = 0;
    SetFieldText(set.source_keys[0], std::u16string_view());
    SetFieldText(set.source_keys[3], std::u16string_view());
    for (int i = 0; i < 4; ++i)
    {
        const int slot = kSourceSlots[i];
        const char* item = kSourceItems[i];
        auto type = r.Text(kTabInput, kMenuSource, item, "card_type");
        auto port = r.Text(kTabInput, kMenuSource, item, "card_port");
        auto serial = r.Text(kTabInput, kMenuSource, item, "card_serial");
        auto quad = r.Text(kTabInput, kMenuSource, item, "quadlink_capable");
        // All four attributes are required, even for a file source that uses only two of them.
        // This is why SourceTexts fills unused ones with a placeholder instead of leaving them
        // out.
        if (!type || !port || !serial || !quad)
            continue;
        std::u16string key;
        if (Cut(*type, 22) == kFileSourceType)
        {
            const std::u16string path = Utf8ToUtf16(*port);
            if (path.size() >= SourceRecord::kPathLength)
                continue; // a cut path would name another file
            ++count;
            key = kFileSourceKey;
            SetFieldText(set.source_file_paths[slot], std::u16string_view(path));
        }
        else
        {
            // An unused source is saved as "-", which reads as 0 and is not counted, though its
            // key is still stored.
            if (ParseInt(*type) != 0)
                ++count;
            // The parts are joined in the order type, port, serial, quad link, the same order in
            // which SourceTexts takes them apart again. The cuts bound the length of each part.
            key = Utf8ToUtf16(Cut(*type, 22) + "." + Cut(*port, 255) + "." + Cut(*serial, 32) + "." + Cut(*quad, 32));
        }
        SetFieldText(set.source_keys[slot], std::u16string_view(key));
    }
    // The count never drops below 1, even when no entry is in use.
    set.source_count = count > 0 ? count : 1;
}

// Turns a channel count into a mask with one bit for each group of four: 4 gives 1, 8 gives 3, 12
// gives 7 and 16 gives 15. The first group is on for any input, including 0 and negative numbers.
int32_t ChannelsFromFile(int32_t c)
{
    int32_t channels = c <= 4 ? 1 : 3;
    if (c > 8)
        channels |= 4;
    if (c > 12)
        channels |= 8;
    return channels;
}

// The inverse looks only at the highest group that is on, so 7 gives 12 and 15 gives 16. A mask
// with gaps is saved as if the lower groups were on: 8 alone also gives 16. An empty mask gives 4.
int32_t ChannelsToFile(int32_t channels)
{
    if (channels & 8)
        return 16;
    if (channels & 4)
        return 12;
    if (channels & 2)
        return 8;
    return 4;
}

std::string FormatInt(int64_t v)
{
    return std::to_string(v);
}

// The four texts of a source slot.
std::array<std::string, 4> SourceTexts(ParSet& set, int slot)
{
    const std::array<std::string, 4> none = {"-", "-", "-", "-"};
    // Here the live source record decides. Its values are also copied into the saved key, and for
    // a file into the saved path, so that a later save from another category still writes the same
    // source.
    if (set.ribbon_category == 0 && set.quad_link_4k_on == 0)
    {
        SourceRecord& rec = set.sources[slot];
        if (rec.card_type == kCardTypeFile)
        {
            SetFieldText(set.source_keys[slot], kFileSourceKey);
            SetFieldText(set.source_file_paths[slot], FieldText(rec.file_path));
            return {std::string(kFileSourceType), Utf16ToUtf8(FieldText(rec.file_path)), "-", "-"};
        }
        const std::string key = FormatSourceKey(rec.card_type, rec.card_port, rec.card_serial, rec.quadlink_capable);
        SetFieldText(set.source_keys[slot], std::u16string_view(AsciiToUtf16(key)));
        // The key has already been updated at this point; only the file gets the placeholders of
        // an unused source.
        if (rec.card_type <= 0)
            return none;
        return {FormatInt(rec.card_type), FormatInt(rec.card_port), FormatInt(rec.card_serial),
                FormatInt(rec.quadlink_capable)};
    }

    // Outside Input Select the saved key is what the user chose. The file code is tested first:
    // it is a number above 0 too, and the file's path must not get lost.
    const std::vector<std::string> parts = SplitSourceKey(Utf16ToUtf8(FieldText(set.source_keys[slot])));
    const int32_t first = ParseInt(parts[0]);
    if (first == kCardTypeFile)
        return {std::string(kFileSourceType), Utf16ToUtf8(FieldText(set.source_file_paths[slot])), "-", "0"};
    if (first > 0)
    {
        // Starting from the placeholders keeps all four attributes filled when the key has fewer
        // parts; parts beyond the fourth are ignored.
        std::array<std::string, 4> texts = none;
        for (size_t i = 0; i < 4 && i < parts.size(); ++i)
            texts[i] = parts[i];
        return texts;
    }
    return none;
}

int Flag(uint8_t v)
{
    return v != 0 ? 1 : 0;
}

// The new element is appended as the last child and belongs to the document, so the order of calls
// in Save is the order in the file.
XMLElement* Child(XMLElement* parent, const char* name)
{
    return parent->InsertNewChildElement(name);
}

void SetText16(char16_t (&field)[PaneRecord::kNameLength], std::string_view ascii)
{
    // The converted text is a temporary that lives until the end of this statement, long enough
    // for the copy into the field.
    SetFieldText(field, std::u16string_view(AsciiToUtf16(ascii)));
}

// Logs why a save could not be done and answers the code for it.
int SaveFailed(const std::string& path, const char* why, int err)
{
    std::fprintf(stderr, "Zivra settings: cannot save %s: %s%s%s\n", path.c_str(), why, err ? ": " : "",
                 err ? std::strerror(err) : "");
    // Errors about access rights and read-only file systems get a code of their own; the rest,
    // including err 0 for no system error, is internal.
    return err == EACCES || err == EPERM || err == EROFS ? KVAPI_E_NO_PERMISSION : KVAPI_E_INTERNAL;
}

// Writes the document through the SDK's file replacement, so that a save that stops half way (a full
// disk, the GUI killed while writing) leaves the earlier file whole: a torn file would be worse than
// an old one, as a file that does not parse is never saved over again. Where nothing may be made
// beside the file (a folder without write access) it is rewritten in place.
int WriteReplacing(tinyxml2::XMLDocument& doc, const std::string& target)
{
    // The span below points into the printer's buffer, so the printer has to live until the
    // replacement is done.
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating zero, which must not end up in the file.
    const size_t size = static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0); // no NUL
    const std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(printer.CStr()), size);
    const XpReplaceFileResult written =
        XpReplaceFile(target, std::span<const std::span<const uint8_t>>(&text, 1), XpReplaceInPlaceWhenFolderLocked);
    if (written.ok)
        return KVAPI_OK;
    if (written.not_regular)
        return SaveFailed(target, "not a regular file", 0); // never replaced, never waited on
    // Nothing was opened or created in this case, so the message says which of the two ways was
    // tried.
    if (!written.created)
        return SaveFailed(target, written.in_place ? "cannot open it" : "cannot create a file beside it", written.error);
    return SaveFailed(target, "writing failed", written.error);
}

// Opens a settings file for reading without waiting on it: a FIFO or a device would block the
// GUI's thread for as long as no writer comes. Answers null with the error in err.
std::FILE* OpenRegular(const std::string& path, tinyxml2::XMLError& err)
{
    // With O_NONBLOCK the open of a FIFO returns at once even without a writer. O_NOCTTY keeps a
    // terminal device from becoming the controlling terminal.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        err = tinyxml2::XML_ERROR_FILE_NOT_FOUND; // as the XML library answers any failed open
        return nullptr;
    }
    struct stat st{};
    // The test uses the open descriptor, not the path, so it judges the very file that is read
    // afterwards.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        std::fprintf(stderr, "Zivra settings: %s is not a regular file and is not read\n", path.c_str());
        close(fd);
        err = tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
        return nullptr;
    }
    // Non-blocking mode was needed only for the open; the XML library's reads should see an
    // ordinary blocking file.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the stream owns the descriptor and the caller's fclose closes both. On failure
    // the descriptor is still ours to close.
    std::FILE* f = fdopen(fd, "rb");
    if (!f)
    {
        close(fd);
        err = tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    }
    return f;
}
} // namespace

// Loading and saving use separate documents, so clearing one does not discard the other. The set
// holds them as shared_ptr<void>; make_shared records the real type's deleter, so they are still
// destroyed correctly. The cast requires that nothing but an XMLDocument is ever put in these
// slots.
tinyxml2::XMLDocument& SettingsFile::Document(ParSet& set, bool load)
{
    std::shared_ptr<void>& slot = load ? set.LoadDocument() : set.SaveDocument();
    if (!slot)
        slot = std::make_shared<tinyxml2::XMLDocument>();
    return *static_cast<tinyxml2::XMLDocument*>(slot.get());
}

// Returns 0 or the XML library's error number. A document that parses but has another root also
// returns 0, with the settings unchanged and settings_path emptied. On an error no setting other
// than settings_path is touched.
int SettingsFile::Load(const std::string& path, ParSet& set)
{
    tinyxml2::XMLDocument& doc = Document(set, true);
    doc.Clear();
    tinyxml2::XMLError err = tinyxml2::XML_SUCCESS;
    if (std::FILE* f = OpenRegular(path, err))
    {
        err = doc.LoadFile(f);
        std::fclose(f);
    }
    if (err != tinyxml2::XML_SUCCESS)
    {
        std::printf("Error: %i\n", static_cast<int>(err));
        std::fflush(stdout);
        // A missing file keeps its path, so a later save can create it. After any other error the
        // path is dropped, because saving would replace a file that could not be understood.
        if (err == tinyxml2::XML_ERROR_FILE_NOT_FOUND)
            StorePath(set, path);
        else
            SetFieldText(set.settings_path, std::string_view());
        return err;
    }
    const XMLElement* root = doc.FirstChildElement(kRoot);
    if (!root)
    {
        // Not a settings file: keep it out of the periodic save's way as well.
        SetFieldText(set.settings_path, std::string_view());
        return 0;
    }
    StorePath(set, path);
    Apply(*root, set);
    return 0;
}

// Copies the values found under root into the set. Most missing values leave their field alone;
// channels, the pane names, the peak meter groups and the source count are set in any case.
void SettingsFile::Apply(const tinyxml2::XMLElement& root, ParSet& set)
{
    const Reader r(&root);

    ReadSources(r, set);

    r.Take(kTabInput, kMenu4k, "quad_link_4k", set.quad_link_4k);
    if (r.IsSet(kTabInput, kMenu4k, "mapping_quadrant"))
    {
        set.mapping_quadrant = 1;
        set.sources[1].quad_mapping = 1;
    }
    // Tested second, so this mapping wins when the file sets both. With neither set, the current
    // mapping stays.
    if (r.IsSet(kTabInput, kMenu4k, "mapping_2si"))
    {
        set.mapping_quadrant = 0;
        set.sources[1].quad_mapping = 0;
    }
    r.Take(kTabInput, kMenu4k, "view_quad_split", set.view_quad_split, [](int32_t v) { return v != 0 ? 2 : 0; });

    r.Take(kTabInput, kMenuOsd, "signal_type", set.signal_type);
    r.Take(kTabInput, kMenuOsd, "cc608", set.cc608);
    r.Take(kTabInput, kMenuOsd, "audio_meter", set.audio_meter);
    // The file holds a channel count and the set a mask, so the number is read into a local first.
    // When it is missing, 0 leads to mask 1.
    int32_t fileChannels = 0;
    r.Take(kTabInput, kMenuOsd, "channels", fileChannels);
    // The set counts overlay from one higher than the file: 0 becomes 1, and Save takes the 1 off
    // again.
    r.Take(kTabInput, kMenuOsd, "overlay", set.overlay, [](int32_t v) { return Saturate(int64_t{v} + 1); });
    // One step in the file is 25 in the set, so 3 becomes 75.
    r.Take(kTabInput, kMenuOsd, "opacity", set.opacity, [](int32_t v) { return Saturate(int64_t{v} * 25); });

    r.TakeFlag(kTabInput, kMenuAudio, "audio_on", set.audio_on);
    r.Take(kTabInput, kMenuAudio, "audio_source", set.audio_source);
    // Maps the pair number to its first channel: 1 gives 1, 2 gives 3, 3 gives 5. Save reverses it
    // with (3 + 1) / 2 = 2.
    r.Take(kTabInput, kMenuAudio, "channel_pair", set.channel_pair, [](int32_t v) { return Saturate(int64_t{v} * 2 - 1); });
    r.TakeFlag(kTabInput, kMenuLayout, "fullscreen", set.fullscreen);

    // The on-screen items of the panes always follow the values now in the set.
    for (int k = 0; k < ParSetImage::kUserPanes; ++k)
    {
        // This must come after the OSD values are read above. Item 2 keeps its own on state, and
        // item 4 takes the opacity but keeps its mode.
        OsdItem* items = set.panes[k].osd_items;
        items[0].on = set.audio_meter > 0;
        items[1].on = set.signal_type > 0;
        items[3].on = set.cc608 > 0;
        for (int n = 0; n < 4; ++n)
            items[n].mode = set.overlay;
        for (int n = 0; n < 5; ++n)
            items[n].opacity = set.opacity;
    }
    set.channels = ChannelsFromFile(fileChannels);

    // Only the names are taken; the GUI picks its codes by them.
    for (int k = 0; k < 6; ++k)
    {
        // Panel1 belongs to panes[1]; panes[0] has no entry in the file.
        PaneRecord& pane = set.panes[k + 1];
        auto type = r.Text(kTabAnalyser, kMenuPanels, kPanelItems[k], "type");
        auto setting = r.Text(kTabAnalyser, kMenuPanels, kPanelItems[k], "setting");
        SetFieldText(pane.pane_type_name, std::u16string_view(type ? Utf8ToUtf16(*type) : u"-"));
        // A setting means nothing without its type, so a missing type resets both names to "-".
        SetFieldText(pane.pane_setting_name, std::u16string_view(type && setting ? Utf8ToUtf16(*setting) : u"-"));
    }

    r.TakeFlag(kTabPicture, kMenuPicture, "y", set.y);
    r.TakeFlag(kTabPicture, kMenuPicture, "cb", set.cb);
    r.TakeFlag(kTabPicture, kMenuPicture, "cr", set.cr);
    r.TakeFlag(kTabPicture, kMenuPicture, "rgb_mode", set.rgb_mode);

    // Cleared first, since the loop only adds bits: group_1 and group_3 together give 1 + 4 = 5.
    set.peak_meter_groups = 0;
    r.Take(kTabAudio, kMenuPeakLayout, "mode", set.peak_meter_mode);
    for (int g = 0; g < 4; ++g)
        if (r.IsSet(kTabAudio, kMenuPeakGroup, kGroupNames[g]))
            set.peak_meter_groups |= 1 << g;

    // Axis bits are only ever set here, except that hexadecimal labels replace decimal ones.
    if (r.IsSet(kTabGraph, kMenuGraph, "y_axis_dec"))
    {
        set.graph_axis_flags |= 2;
        set.graph.graph_axis_flags_copy = set.graph_axis_flags;
    }
    if (r.IsSet(kTabGraph, kMenuGraph, "y_axis_hex"))
    {
        // Bit 2 is cleared as bit 1 is set, so hexadecimal wins when the file asks for both.
        set.graph_axis_flags = (set.graph_axis_flags & ~2) | 1;
        set.graph.graph_axis_flags_copy = set.graph_axis_flags;
    }
    if (r.IsSet(kTabGraph, kMenuGraph, "unit_8bit"))
        set.graph_axis_flags |= 8;
    if (r.IsSet(kTabGraph, kMenuGraph, "unit_10bit"))
        set.graph_axis_flags |= 4;
    r.TakeFlag(kTabGraph, kMenuGraph, "colored", set.colored);
    r.TakeFlag(kTabGraph, kMenuGraph, "enlarged", set.enlarged);
    r.TakeFlag(kTabGraph, kMenuGraph, "bold", set.bold);
    // Ten steps in the file span 240 in the set: 5 becomes 120, and Save turns 120 back into 5.
    // The product is formed before the division, so no fraction is lost early.
    r.Take(kTabGraph, kMenuGraph, "intensity1", set.intensity1, [](int32_t v) { return Saturate(int64_t{v} * 240 / 10); });
    r.Take(kTabGraph, kMenuGraph, "intensity2", set.intensity2, [](int32_t v) { return Saturate(int64_t{v} * 16 / 10); });
}

// Builds the whole document even when there is no target to write to, as this also refreshes the
// source keys and, in some cases, the pane names in the set. With defaults only the pane names are
// replaced by fixed ones; the other values still come from the set.
int SettingsFile::Save(const std::optional<std::string>& path, bool defaults, ParSet& set)
{
    tinyxml2::XMLDocument& doc = Document(set, false);
    doc.Clear();
    doc.InsertFirstChild(doc.NewDeclaration());
    XMLElement* root = doc.NewElement(kRoot);
    doc.InsertEndChild(root);

    XMLElement* input = Child(root, kTabInput);
    XMLElement* sources = Child(input, kMenuSource);
    SetFieldText(set.source_keys[0], std::u16string_view());
    SetFieldText(set.source_keys[3], std::u16string_view());
    for (int i = 0; i < 4; ++i)
    {
        // Not a plain read: the call may rewrite the slot's key and file path in the set.
        const std::array<std::string, 4> texts = SourceTexts(set, kSourceSlots[i]);
        XMLElement* e = Child(sources, kSourceItems[i]);
        e->SetAttribute("card_type", texts[0].c_str());
        e->SetAttribute("card_port", texts[1].c_str());
        e->SetAttribute("card_serial", texts[2].c_str());
        e->SetAttribute("quadlink_capable", texts[3].c_str());
    }

    XMLElement* options4k = Child(input, kMenu4k);
    options4k->SetAttribute("quad_link_4k", set.quad_link_4k_on);
    options4k->SetAttribute("mapping_quadrant", set.mapping_quadrant == 1 ? 1 : 0);
    options4k->SetAttribute("mapping_2si", set.mapping_quadrant == 0 ? 1 : 0);
    options4k->SetAttribute("view_quad_split", set.view_quad_split == 2 ? 1 : 0);

    XMLElement* osd = Child(input, kMenuOsd);
    osd->SetAttribute("signal_type", set.signal_type);
    osd->SetAttribute("cc608", set.cc608);
    osd->SetAttribute("audio_meter", set.audio_meter);
    osd->SetAttribute("channels", ChannelsToFile(set.channels));
    osd->SetAttribute("overlay", Saturate(int64_t{set.overlay} - 1));
    // The division drops what lies between two steps: 60 is saved as 2 and loads as 50.
    osd->SetAttribute("opacity", set.opacity / 25);

    XMLElement* audio = Child(input, kMenuAudio);
    audio->SetAttribute("audio_on", Flag(set.audio_on));
    audio->SetAttribute("audio_source", set.audio_source);
    audio->SetAttribute("channel_pair", Saturate((int64_t{set.channel_pair} + 1) / 2));

    Child(input, kMenuLayout)->SetAttribute("fullscreen", Flag(set.fullscreen));

    XMLElement* analyser = Child(root, kTabAnalyser);
    XMLElement* panels = Child(analyser, kMenuPanels);
    for (int k = 0; k < 6; ++k)
    {
        PaneRecord& pane = set.panes[k + 1];
        std::string type;
        std::string setting;
        if (defaults)
        {
            type = kDefaultPanels[k][0];
            setting = kDefaultPanels[k][1];
        }
        else if (set.ribbon_category == 1)
        {
            type = PaneTypeNameOf(pane.pane_type);
            setting = PaneSettingNameOf(pane.pane_type, pane.pane_setting);
        }
        else
        {
            type = Utf16ToUtf8(FieldText(pane.pane_type_name));
            setting = Utf16ToUtf8(FieldText(pane.pane_setting_name));
        }
        // The stored names follow what is written, so a later save from another category repeats
        // it.
        if (defaults || set.ribbon_category == 1)
        {
            SetText16(pane.pane_type_name, type);
            SetText16(pane.pane_setting_name, setting);
        }
        XMLElement* e = Child(panels, kPanelItems[k]);
        e->SetAttribute("type", type.c_str());
        e->SetAttribute("setting", setting.c_str());
    }
    Child(analyser, kMenuLayout)->SetAttribute("fullscreen", 0);

    XMLElement* picture = Child(Child(root, kTabPicture), kMenuPicture);
    picture->SetAttribute("y", Flag(set.y));
    picture->SetAttribute("cb", Flag(set.cb));
    picture->SetAttribute("cr", Flag(set.cr));
    picture->SetAttribute("rgb_mode", Flag(set.rgb_mode));

    XMLElement* audioSettings = Child(root, kTabAudio);
    Child(audioSettings, kMenuPeakLayout)->SetAttribute("mode", set.peak_meter_mode);
    XMLElement* groups = Child(audioSettings, kMenuPeakGroup);
    for (int g = 0; g < 4; ++g)
        groups->SetAttribute(kGroupNames[g], (set.channels >> g) & 1);

    XMLElement* graph = Child(Child(root, kTabGraph), kMenuGraph);
    // The masked bit is written as it is, so an active flag appears as 2, 1, 8 or 4 and not always
    // as 1. IsSet accepts any number but 0, which makes this load correctly.
    graph->SetAttribute("y_axis_dec", set.graph_axis_flags & 2);
    graph->SetAttribute("y_axis_hex", set.graph_axis_flags & 1);
    graph->SetAttribute("unit_8bit", set.graph_axis_flags & 8);
    graph->SetAttribute("unit_10bit", set.graph_axis_flags & 4);
    graph->SetAttribute("colored", Flag(set.colored));
    graph->SetAttribute("enlarged", Flag(set.enlarged));
    graph->SetAttribute("bold", Flag(set.bold));
    graph->SetAttribute("intensity1", Saturate(int64_t{set.intensity1} * 10 / 240));
    graph->SetAttribute("intensity2", Saturate(int64_t{set.intensity2} * 10 / 16));

    // A given path wins over the stored one but is not stored itself. The stored path is used only
    // if its field is terminated.
    std::string target;
    if (path)
        target = *path;
    else if (FieldTerminated(set.settings_path))
        target = std::string(FieldText(set.settings_path));
    // Having no target is not an error: the set was refreshed and there is no file to write.
    if (target.empty())
        return KVAPI_OK;
    return WriteReplacing(doc, target);
}
