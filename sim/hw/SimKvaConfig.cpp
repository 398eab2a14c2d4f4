/*
 * Turns the XML description of simulated cards into SimKvaFixture values, or into one error
 * message with file, line and field. Both public functions end in ParseConfig, which parses the
 * text, lets a Reader fill one fixture per card element and hands over the list once everything
 * has passed. The Reader's methods share one error string: whichever finds a problem writes it
 * through Fail and returns false, and its callers pass that false straight up. Rules that span
 * several elements wait: links between ports until the end of their card, functions of one card
 * until CheckFunctions after the last card.
 */
#include "hw/SimKvaConfig.h"
#include "hw/SimKvaClassicCard.h"

#include <tinyxml2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <kvapi/KvCaps.h>
#include <kvapi/KvVidStd.h>

#include "core/CapsTable.h"
#include "os/XpDriverClasses.h"
#include "device/KvaDriverClass.h"
#include "signal/KvsdiSource.h"

namespace {

// Serves one parse and collects along the way what CheckFunctions needs. Int, Bool, Version, Caps,
// SubPorts, Mac and Standard share a convention: an absent attribute returns true and leaves the
// target as it was, so values from a starting fixture survive unless the file names them.
class Reader {
public:
    // The error string is kept by reference, so it has to outlive the reader.
    Reader(std::string name, std::string& error, std::string folder)
        : m_Name(std::move(name)), m_Error(error), m_Folder(std::move(folder))
    {
    }

    bool Fail(const tinyxml2::XMLElement* e, const std::string& field, const std::string& what)
    {
        m_Error = m_Name + ":" + std::to_string(e != nullptr ? e->GetLineNum() : 0) + ": " + field + ": " + what;
        return false;
    }

    // An integer attribute in [lo, hi]; absent leaves value as it is.
    bool Int(const tinyxml2::XMLElement* e, const char* attr, int64_t lo, int64_t hi, int64_t& value)
    {
        const char* text = e->Attribute(attr);
        if (text == nullptr)
            return true;
        // strtoll reports overflow through errno and does not reset it on success, so an old value
        // would look like a failure here.
        errno = 0;
        char* end = nullptr;
        // Base 0 takes 0x for hex and a leading 0 for octal: "0x52" is 82 and "010" is 8.
        const long long v = std::strtoll(text, &end, 0);
        // end == text catches a text without digits; a character left at end catches a tail, as in
        // "12a".
        if (errno != 0 || end == text || *end != '\0')
            return Fail(e, attr, std::string("not a number: \"") + text + "\"");
        if (v < lo || v > hi)
            return Fail(e, attr, std::string("out of range: ") + text);
        value = v;
        return true;
    }
    // Hands Int a 64-bit copy of the current value, so an absent attribute gives the same value
    // back. Only a value from the file is held against lo and hi, and these must fit in T for the
    // cast to keep the number.
    template <class T>
    bool IntAs(const tinyxml2::XMLElement* e, const char* attr, int64_t lo, int64_t hi, T& value)
    {
        int64_t v = value;
        if (!Int(e, attr, lo, hi, v))
            return false;
        value = static_cast<T>(v);
        return true;
    }

    // Accepts the numbers 0 and 1; a word such as "true" fails in Int as not a number.
    bool Bool(const tinyxml2::XMLElement* e, const char* attr, bool& value)
    {
        int64_t v = value ? 1 : 0;
        if (!Int(e, attr, 0, 1, v))
            return false;
        value = v != 0;
        return true;
    }

    // Reads dotted decimal numbers into a local array and copies it at the end, so a bad text
    // leaves the version alone. A missing fourth part stays 0: "4.20.0" gives 4, 20, 0, 0, while
    // "4.20" ends with n at 2 and is refused.
    bool Version(const tinyxml2::XMLElement* e, std::array<int, 4>& version)
    {
        const char* text = e->Attribute("driverVersion");
        if (text == nullptr)
            return true;
        std::array<int, 4> v{0, 0, 0, 0};
        int n = 0;
        const char* p = text;
        while (n < 4) {
            char* end = nullptr;
            errno = 0;
            const long x = std::strtol(p, &end, 10);
            // end == p catches an empty part, as in "4..1", as well as a letter where a number
            // should start.
            if (end == p || errno != 0 || x < 0 || x > 65535)
                return Fail(e, "driverVersion", std::string("not a version: \"") + text + "\"");
            v[static_cast<size_t>(n++)] = static_cast<int>(x);
            if (*end == '\0')
                break;
            if (*end != '.')
                return Fail(e, "driverVersion", std::string("not a version: \"") + text + "\"");
            p = end + 1;
        }
        if (n < 3)
            return Fail(e, "driverVersion", std::string("not a version: \"") + text + "\"");
        version = v;
        return true;
    }

    bool Caps(const tinyxml2::XMLElement* e, KvCaps& caps)
    {
        const char* text = e->Attribute("caps");
        if (text == nullptr)
            return true;
        // A given list replaces the capabilities the port had instead of adding to them, so
        // caps="" leaves none.
        caps.Clear();
        std::istringstream words(text);
        std::string word;
        while (words >> word) {
            int found = -1;
            for (int n = 0; n < CapsTable::kNumRows && found < 0; ++n) {
                // Rows with an empty name are passed over. The comparison is exact, including
                // case, and the loop ends at the first match because found is then no longer
                // negative.
                if (*CapsTable::Name(n) != '\0' && word == CapsTable::Name(n))
                    found = n;
            }
            if (found < 0)
                return Fail(e, "caps", "unknown capability \"" + word + "\"");
            caps |= KvCaps(found);
        }
        return true;
    }

    // subports="6 7 8": the 1-based internal ports linked to a port; checked against the card's ports
    // once all of them are read.
    bool SubPorts(const tinyxml2::XMLElement* e, std::vector<int>& ports)
    {
        const char* text = e->Attribute("subports");
        if (text == nullptr)
            return true;
        // A given list replaces the old one. The numbers stay 1-based, unlike the ports of a
        // source, and Card compares them with port numbers as they are.
        ports.clear();
        std::istringstream words(text);
        std::string word;
        while (words >> word) {
            errno = 0;
            char* end = nullptr;
            const long v = std::strtol(word.c_str(), &end, 10);
            if (errno != 0 || end == word.c_str() || *end != '\0' || v < 1 || v > kSimKvaMaxPorts)
                return Fail(e, "subports", "not a list of ports 1-" + std::to_string(kSimKvaMaxPorts) + ": \"" + text + "\"");
            ports.push_back(static_cast<int>(v));
        }
        return true;
    }

    bool Mac(const tinyxml2::XMLElement* e, std::array<uint8_t, 6>& mac)
    {
        const char* text = e->Attribute("mac");
        if (text == nullptr)
            return true;
        unsigned b[6];
        char tail = 0;
        // The final %c catches a tail: six bytes alone convert six items, while
        // "00:11:22:33:44:55x" converts seven and is refused. A text with fewer bytes misses the
        // count too.
        if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
            return Fail(e, "mac", std::string("not a MAC address: \"") + text + "\"");
        for (int i = 0; i < 6; ++i)
            mac[static_cast<size_t>(i)] = static_cast<uint8_t>(b[i]);
        return true;
    }

    // Works in three steps: choose a starting fixture, overwrite it with the card's attributes,
    // then apply the child elements in file order. index is the card's place in the file, counted
    // from 0.
    bool Card(const tinyxml2::XMLElement* e, int index, SimKvaFixture& f)
    {
        bool fromDefault = false, classic = false;
        if (!Bool(e, "default", fromDefault) || !Bool(e, "classic", classic))
            return false;
        // classic is tested first and so wins when both switches are set.
        if (classic) {
            f = SimKvaClassicFixture(index);
        } else if (fromDefault) {
            f = SimKvaDefaultFixture(index);
        } else {
            // Keeps cards apart that state neither value: index 1 gives serial 2100000001 and bus
            // 2.
            f.m_Serial = 2100000000 + index;
            f.m_PciBus = 1 + index;
        }
        // A 64-bit copy, because 0xB02C7106 is above the largest 32-bit int and has to pass the
        // range check as a positive number.
        int64_t layout = f.m_DeviceInfoLayout;
        if (!IntAs(e, "type", 1, 99999, f.m_TypeNumber) || !IntAs(e, "serial", 0, INT64_MAX, f.m_Serial) ||
            !IntAs(e, "bus", 0, 255, f.m_PciBus) || !IntAs(e, "slot", 0, 31, f.m_PciSlot) ||
            !IntAs(e, "fwVersion", 0, 65535, f.m_FwVersion) || !IntAs(e, "subType", -1, 255, f.m_SubType) ||
            !Version(e, f.m_DriverVersion) ||
            !Bool(e, "legacyNameOnly", f.m_LegacyNameOnly) || !Int(e, "deviceInfo", 0, 0xFFFFFFFF, layout))
            return false;
        if (layout != 3143 && layout != 3132 && layout != 3101 && layout != kKvaCodeDeviceInfo2)
            return Fail(e, "deviceInfo", "not one of 3143, 0xB02C7106, 3132, 3101");
        f.m_DeviceInfoLayout = static_cast<int>(layout);
        // Must come after serial has been read, because Function sets it to 0 for functions other
        // than 0.
        if (!Function(e, f))
            return false;
        // Ports with links, each with its element so that a late error can still name the line.
        // The check waits for the end of the card since subports may name a port listed further
        // down.
        std::vector<std::pair<const tinyxml2::XMLElement*, int>> linked;
        for (const auto* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
            const std::string tag = c->Name();
            if (tag == "port") {
                int64_t n = 0;
                if (c->Attribute("n") == nullptr)
                    return Fail(c, "n", "missing");
                if (!Int(c, "n", 1, kSimKvaMaxPorts, n))
                    return false;
                // The list grows to the highest number seen: port 3 alone, on a card without
                // ports, yields three entries, the first two with default values. A repeated n
                // changes the same entry again.
                if (f.m_Ports.size() < static_cast<size_t>(n))
                    f.m_Ports.resize(static_cast<size_t>(n));
                // This reference holds until m_Ports is resized, which happens no earlier than the
                // next port element.
                SimKvaPortFixture& p = f.m_Ports[static_cast<size_t>(n - 1)];
                if (const char* dir = c->Attribute("dir")) {
                    const std::string d = dir;
                    if (d != "input" && d != "output" && d != "none")
                        return Fail(c, "dir", "not input, output or none: \"" + d + "\"");
                    // Both flags follow from the one word, so "none" clears both. Without dir they
                    // keep what the starting fixture had.
                    p.m_Input = d == "input";
                    p.m_Output = d == "output";
                }
                if (!Caps(c, p.m_Caps) || !Bool(c, "ip", p.m_Ip) || !Mac(c, p.m_Mac) || !SubPorts(c, p.m_SubPorts))
                    return false;
                if (!p.m_SubPorts.empty())
                    linked.push_back({c, static_cast<int>(n)});
            } else if (tag == "vpd") {
                SimKvaVpdItem item;
                const char* keyword = c->Attribute("keyword");
                // An empty keyword counts as missing; 15 characters still pass.
                if (keyword == nullptr || std::strlen(keyword) == 0 || std::strlen(keyword) > 15)
                    return Fail(c, "keyword", "missing or longer than 15 characters");
                int64_t section = 1;
                if (!Int(c, "section", 0, 7, section))
                    return false;
                item.m_Section = static_cast<int>(section);
                item.m_Keyword = keyword;
                const char* value = c->Attribute("value");
                // The bytes are stored without the terminating zero.
                if (value != nullptr)
                    item.m_Data.assign(value, value + std::strlen(value));
                f.m_Vpd.push_back(item);
            } else if (tag == "i2c") {
                SimKvaI2cDevice dev;
                int64_t size = 256;
                if (!IntAs(c, "port", -1, kSimKvaMaxPorts - 1, dev.m_Port) ||
                    !IntAs(c, "address", 0, 0xFFE, dev.m_Address) || !Int(c, "size", 1, 65536, size))
                    return false;
                if ((dev.m_Address & 1) != 0)
                    return Fail(c, "address", "bit 0 must be clear");
                // The memory gets its full size at once, filled with zeros: 256 bytes when size is
                // absent.
                dev.m_Memory.assign(static_cast<size_t>(size), 0);
                f.m_I2c.push_back(dev);
            } else if (tag == "subdvc") {
                if (!SubDvc(c, f))
                    return false;
            } else if (tag == "fault") {
                if (!Fault(c, f))
                    return false;
            } else if (tag == "source") {
                if (!Source(c, f))
                    return false;
            } else if (tag == "clock") {
                const char* mode = c->Attribute("mode");
                if (mode != nullptr && std::string(mode) != "real" && std::string(mode) != "stepped")
                    return Fail(c, "mode", std::string("not real or stepped: \"") + mode + "\"");
                // A clock element without mode selects the real clock, whatever the starting
                // fixture had.
                f.m_SteppedClock = mode != nullptr && std::string(mode) == "stepped";
                if (!Int(c, "start", 0, int64_t{1} << 53, f.m_ClockStart))
                    return false;
            } else {
                return Fail(c, tag, "unknown element");
            }
        }
        // A link may lead neither to the port itself nor past the last port: with two ports,
        // subports="3" on port 1 fails. Entries that exist only because a higher number was listed
        // count as ports here.
        for (const auto& [element, port] : linked) {
            for (int sub : f.m_Ports[static_cast<size_t>(port - 1)].m_SubPorts) {
                if (sub == port || static_cast<size_t>(sub) > f.m_Ports.size())
                    return Fail(element, "subports", "port " + std::to_string(sub) + " cannot be linked here");
            }
        }
        return true;
    }

    // The functions of the configured cards, checked together once every card is read.
    struct FunctionOf {
        // Points into the parsed document. It gives the line for errors and is the key by which
        // Index finds the card's fixture.
        const tinyxml2::XMLElement* m_Element;
        std::string m_Card;
        int m_Declared;
    };
    std::vector<FunctionOf> m_Functions;

    // One PCIe function of a card: card="name" groups the functions, function="n" numbers this one,
    // functions="m" declares how many the card has (those without an element have no instance),
    // cardId and cardIdSelector place the card's identifier in the register page.
    bool Function(const tinyxml2::XMLElement* e, SimKvaFixture& f)
    {
        const char* card = e->Attribute("card");
        // With card given and functions absent, the card has one function, so only function 0
        // passes the check below.
        int64_t declared = 1;
        if (!IntAs(e, "function", 0, kMaxDriverInstances - 1, f.m_Function) ||
            !Int(e, "functions", 1, kMaxDriverInstances, declared) || !IntAs(e, "cardId", INT64_MIN, INT64_MAX, f.m_CardId) ||
            !IntAs(e, "cardIdSelector", 0, 0xFFFFFFFF, f.m_CardIdSelector))
            return false;
        if (card == nullptr) {
            // cardId and cardIdSelector are accepted without card, but a function number needs a
            // name that groups the functions, so these two are refused.
            if (e->Attribute("function") != nullptr || e->Attribute("functions") != nullptr)
                return Fail(e, "card", "missing for a card of several functions");
            // Such a card is not recorded in m_Functions, so CheckFunctions leaves its port map as
            // it was read.
            return true;
        }
        if (f.m_Function >= declared)
            return Fail(e, "function", "not below the card's functions");
        if (f.m_CardId == 0)
            return Fail(e, "cardId", "missing or 0 for a card of several functions");
        // Further functions carry no serial number of their own.
        if (f.m_Function != 0)
            f.m_Serial = 0;
        m_Functions.push_back({e, card, static_cast<int>(declared)});
        return true;
    }

    // <subdvc function="k" ports="cardPort:subPort ..."/>: the rows of function k in the card's map.
    bool SubDvc(const tinyxml2::XMLElement* c, SimKvaFixture& f)
    {
        int64_t function = -1;
        if (c->Attribute("function") == nullptr)
            return Fail(c, "function", "missing");
        if (!Int(c, "function", 0, kMaxDriverInstances - 1, function))
            return false;
        // Rows in between are created empty: function 2 on an empty map makes three rows. An
        // existing row is kept, so a second element for the same function adds to it.
        if (f.m_SubDvcPortMap.size() <= static_cast<size_t>(function))
            f.m_SubDvcPortMap.resize(static_cast<size_t>(function) + 1);
        const char* text = c->Attribute("ports");
        std::istringstream in(text != nullptr ? text : "");
        std::string pair;
        while (in >> pair) {
            int cardPort = 0, subPort = 0;
            char colon = 0;
            std::istringstream p(pair);
            // eof is reached only if the last number runs to the end of the word, so "3:1" passes
            // and "3:1x" fails.
            if (!(p >> cardPort >> colon >> subPort) || colon != ':' || !p.eof() || cardPort < 1 ||
                cardPort > kSimKvaMaxPorts || subPort < 1 || subPort > kSimKvaMaxPorts)
                return Fail(c, "ports", "not a list of cardPort:subPort pairs: \"" + pair + "\"");
            f.m_SubDvcPortMap[static_cast<size_t>(function)].push_back({cardPort, subPort});
        }
        return true;
    }

    // Every function of a card: one number each, one identifier, one port map naming only declared
    // functions; the map given on any of them serves all.
    bool CheckFunctions(std::vector<SimKvaFixture>& cards)
    {
        // Each entry is compared with all the others. There is at most one per card element, and
        // ParseConfig allows 16 of those.
        for (size_t i = 0; i < m_Functions.size(); ++i) {
            const FunctionOf& a = m_Functions[i];
            SimKvaFixture* fa = &cards[static_cast<size_t>(Index(a.m_Element))];
            std::vector<std::vector<SimKvaFixture::SubDvcPort>> map = fa->m_SubDvcPortMap;
            for (size_t j = 0; j < m_Functions.size(); ++j) {
                const FunctionOf& b = m_Functions[j];
                if (j == i || b.m_Card != a.m_Card)
                    continue;
                const SimKvaFixture& fb = cards[static_cast<size_t>(Index(b.m_Element))];
                // With j > i each pair is checked once, and the error lands on the element that
                // comes later in the file.
                if (j > i && fb.m_Function == fa->m_Function)
                    return Fail(b.m_Element, "function", "repeats function " + std::to_string(fb.m_Function) +
                                                             " of card \"" + a.m_Card + "\"");
                if (j > i && fb.m_CardId != fa->m_CardId)
                    return Fail(b.m_Element, "cardId", "differs from the other functions of card \"" + a.m_Card + "\"");
                if (j > i && b.m_Declared != a.m_Declared)
                    return Fail(b.m_Element, "functions", "differs from the other functions of card \"" + a.m_Card + "\"");
                // A function's own map comes first; otherwise the first non-empty one among the
                // others is taken. Unlike the checks above, this looks at earlier and later
                // elements alike.
                if (map.empty())
                    map = fb.m_SubDvcPortMap;
            }
            // Rows are numbered from 0, so three rows on a card that declares two functions name
            // function 2 in the message.
            if (map.size() > static_cast<size_t>(a.m_Declared))
                return Fail(a.m_Element, "subdvc", "maps a port to function " + std::to_string(map.size() - 1) +
                                                       ", which card \"" + a.m_Card + "\" does not declare");
            // From here on the map has one row per declared function, empty where nothing is
            // mapped, also for functions without an element.
            map.resize(static_cast<size_t>(a.m_Declared));
            fa->m_SubDvcPortMap = map;
        }
        return true;
    }

    std::vector<const tinyxml2::XMLElement*> m_CardElements;
    int Index(const tinyxml2::XMLElement* e) const
    {
        for (size_t i = 0; i < m_CardElements.size(); ++i) {
            if (m_CardElements[i] == e)
                return static_cast<int>(i);
        }
        return -1;
    }


    // Ports as 1-based numbers in a list ("1 2 3 4"), stored 0-based.
    bool Ports(const tinyxml2::XMLElement* e, const char* attr, std::vector<int>& ports)
    {
        const char* text = e->Attribute(attr);
        if (text == nullptr)
            return Fail(e, attr, "missing");
        std::istringstream words(text);
        std::string word;
        while (words >> word) {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(word.c_str(), &end, 10);
            if (errno != 0 || *end != '\0' || n < 1 || n > kSimKvaMaxPorts)
                return Fail(e, attr, "not a port number: \"" + word + "\"");
            // Appended without clearing, so the caller has to pass an empty list.
            ports.push_back(static_cast<int>(n - 1));
        }
        if (ports.empty() || ports.size() > 4)
            return Fail(e, attr, "one to four ports");
        return true;
    }

    // A standard by the name of its constant without the prefix ("1080I50", "2160P50").
    bool Standard(const tinyxml2::XMLElement* e, const char* attr, int& vidStd)
    {
        const char* text = e->Attribute(attr);
        if (text == nullptr)
            return true;
        // Compares whole constant names, so "1080I50" is looked up as KVAPI_VIDSTD_1080I50. The
        // match is exact, and vidStd keeps its value when nothing fits.
        for (int v = KVAPI_VIDSTD_FIRST_SDI; v <= KVAPI_VIDSTD_LAST_SDI; ++v) {
            if (std::string("KVAPI_VIDSTD_") + text == KvapiVidStd2Str(v)) {
                vidStd = v;
                return true;
            }
        }
        return Fail(e, attr, std::string("unknown video standard \"") + text + "\"");
    }

    // Builds the source in a local fixture and appends it at the end, so a failed check adds
    // nothing. What belongs to one kind is read first; the attributes after that are read in the
    // same way for all three kinds.
    bool Source(const tinyxml2::XMLElement* c, SimKvaFixture& f)
    {
        SimKvaSourceFixture s;
        const std::string kind = c->Attribute("kind") != nullptr ? c->Attribute("kind") : "pattern";
        if (kind == "loopback") {
            s.m_Kind = SimKvaSourceFixture::Kind::Loopback;
            int64_t output = 0;
            if (c->Attribute("output") == nullptr)
                return Fail(c, "output", "missing");
            if (!Int(c, "output", 1, kSimKvaMaxPorts, output))
                return false;
            // Stored 0-based like the source's ports: output="5" becomes 4.
            s.m_Output = static_cast<int>(output - 1);
        } else if (kind == "recording") {
            s.m_Kind = SimKvaSourceFixture::Kind::Recording;
            const char* path = c->Attribute("path");
            if (path == nullptr || *path == '\0')
                return Fail(c, "path", "missing");
            // A relative path names a file beside the configuration.
            std::filesystem::path file(path);
            // An absolute path stays as it is. With an empty folder a relative path is left alone
            // too and then counts from the working directory.
            if (file.is_relative() && !m_Folder.empty())
                file = std::filesystem::path(m_Folder) / file;
            s.m_Path = file.string();
            std::string why;
            // Opened during parsing, so an unusable file fails the configuration with the reason
            // from Open. The fixture carries the opened recording onward.
            s.m_Recording = KvsdiSource::Open(s.m_Path, why);
            if (s.m_Recording == nullptr)
                return Fail(c, "path", why);
            // Set before the shared reading below: std is refused for a recording, so Standard
            // finds no attribute and keeps this value.
            s.m_VidStd = s.m_Recording->VidStd();
            if (c->Attribute("std") != nullptr || c->Attribute("linkStd") != nullptr || c->Attribute("burnIn") != nullptr)
                return Fail(c, "std", "a recording carries its own standard and content");
        } else if (kind != "pattern") {
            return Fail(c, "kind", "not pattern, loopback or recording: \"" + kind + "\"");
        }
        double drift = 0.0;
        if (!Standard(c, "std", s.m_VidStd) || !IntAs(c, "linkStd", -1, 3, s.m_LinkStd) ||
            !Bool(c, "burnIn", s.m_BurnIn) || !Int(c, "phase", 0, int64_t{1} << 40, s.m_Phase) ||
            !Ports(c, "ports", s.m_Ports))
            return false;
        if (const char* d = c->Attribute("drift")) {
            char* end = nullptr;
            drift = std::strtod(d, &end);
            // The whole text has to be a number, so "fast" and "5ppm" fail. Negative values pass,
            // and without the attribute the drift is 0.
            if (end == d || *end != '\0' || drift < -1000.0 || drift > 1000.0)
                return Fail(c, "drift", std::string("not a drift in ppm within 1000: \"") + d + "\"");
        }
        s.m_DriftPpm = drift;
        // An absent linkStd leaves a negative value, so a 2160-line standard has to state its
        // link. This test runs before the one on the standard: 2160P60 with linkStd 3 passes here
        // and is refused by the next.
        if (KvVidStdIs4k(s.m_VidStd) && (s.m_LinkStd < 0 || s.m_LinkStd == KVAPI_VIDLNK_4K_SMPTE2081))
            return Fail(c, "linkStd", "a 2160-line pattern needs 0, 1 (four 3G links) or 3 (one 12G link)");
        if (KvVidStdIs4k(s.m_VidStd) && s.m_VidStd != KVAPI_VIDSTD_2160P50)
            return Fail(c, "std", "the 2160-line pattern is made for 2160P50");
        f.m_Sources.push_back(std::move(s));
        return true;
    }

    bool Fault(const tinyxml2::XMLElement* c, SimKvaFixture& f)
    {
        using K = SimKvaFrameFault::Kind;
        // The names accepted for kind. heldElsewhere is not among them because it fills a list of
        // its own and returns before the lookup.
        static const std::pair<const char*, K> kKinds[] = {
            {"signalLoss", K::SignalLoss}, {"missedInterrupts", K::MissedInterrupts},
            {"lateInterrupt", K::LateInterrupt}, {"wrongBuffer", K::WrongBuffer}, {"skew", K::Skew},
            {"dmaDelay", K::DmaDelay}, {"dmaStall", K::DmaStall}, {"dmaError", K::DmaError},
            {"shortTransfers", K::ShortTransfers}, {"detectionFailure", K::DetectionFailure},
            {"removal", K::Removal}};
        const std::string kind = c->Attribute("kind") != nullptr ? c->Attribute("kind") : "";
        int64_t port = 0;
        if (kind == "removal" && c->Attribute("port") == nullptr)
            port = 1;  // the whole card; a frame time is then port 1's
        else if (c->Attribute("port") == nullptr)
            return Fail(c, "port", "missing");
        // Ports count from 1 except for heldElsewhere, whose lower limit is 0.
        if (c->Attribute("port") != nullptr && !Int(c, "port", kind == "heldElsewhere" ? 0 : 1, kSimKvaMaxPorts, port))
            return false;
        if (kind == "heldElsewhere") {
            // Kept 0-based as it always was.
            f.m_HeldElsewhere.push_back(static_cast<int>(port));
            return true;
        }
        SimKvaFrameFault fault;
        bool known = false;
        for (const auto& [name, k] : kKinds) {
            if (kind == name) {
                fault.m_Kind = k;
                known = true;
            }
        }
        if (!known)
            return Fail(c, "kind", "unknown fault \"" + kind + "\"");
        // From 1-based to 0-based: port 3 is stored as 2, and a removal without a port as 0.
        fault.m_Port = static_cast<int>(port - 1);
        // Read as 64 bits because 0xE0000007 does not fit a signed 32-bit int. An absent status is
        // stored as 0.
        int64_t status = 0;
        if (!Int(c, "value", -(int64_t{1} << 40), int64_t{1} << 40, fault.m_Value) ||
            !Int(c, "count", 0, 1000000, fault.m_Count) || !Int(c, "status", 0, 0xFFFFFFFF, status) ||
            !Int(c, "atFrame", 0, int64_t{1} << 40, fault.m_AtFrame) ||
            !Int(c, "atTime", 0, int64_t{1} << 62, fault.m_AtTime))
            return false;
        // The range checks above let no negative number through, so a negative value here means
        // that the attribute was absent.
        if (fault.m_Kind == SimKvaFrameFault::Kind::Removal && fault.m_AtFrame < 0 && fault.m_AtTime < 0)
            return Fail(c, "kind", "a removal needs atFrame or atTime");
        fault.m_Status = static_cast<uint32_t>(status);
        f.m_FrameFaults.push_back(fault);
        return true;
    }

private:
    std::string m_Name;
    std::string& m_Error;
    std::string m_Folder;  // where relative recording paths start
};

}  // namespace

namespace {

// Collects the fixtures in found and moves them to cards at the very end, so a failure at any
// point leaves cards empty, never half filled.
bool ParseConfig(const char* text, size_t size, const std::string& name, const std::string& folder,
                 std::vector<SimKvaFixture>& cards, std::string& error)
{
    cards.clear();
    // Owns the elements the reader points to, so it has to live until CheckFunctions is done.
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text, size) != tinyxml2::XML_SUCCESS) {
        error = name + ":" + std::to_string(doc.ErrorLineNum()) + ": xml: " + doc.ErrorStr();
        return false;
    }
    Reader reader(name, error, folder);
    const tinyxml2::XMLElement* root = doc.RootElement();
    // The null test must come first, as the name is read from the root.
    if (root == nullptr || std::string(root->Name()) != "kvsim")
        return reader.Fail(root, "kvsim", "the root element must be <kvsim>");
    std::vector<SimKvaFixture> found;
    for (const auto* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        if (std::string(e->Name()) != "kvacard")
            return reader.Fail(e, e->Name(), "unknown element");
        // Tested before the card is read: sixteen cards pass and the seventeenth is refused.
        if (found.size() >= 16)
            return reader.Fail(e, "kvacard", "more than 16 cards");
        SimKvaFixture f;
        if (!reader.Card(e, static_cast<int>(found.size()), f))
            return false;
        // These two lists have to grow in step, because Index turns an element into a position in
        // found.
        found.push_back(std::move(f));
        reader.m_CardElements.push_back(e);
    }
    if (!reader.CheckFunctions(found))
        return false;
    cards = std::move(found);
    return true;
}

}  // namespace

// Passes an empty folder, so relative recording paths are used as written.
bool SimKvaParseConfig(const char* text, size_t size, const std::string& name, std::vector<SimKvaFixture>& cards,
                       std::string& error)
{
    return ParseConfig(text, size, name, std::string(), cards, error);
}

bool SimKvaReadConfig(const std::string& path, std::vector<SimKvaFixture>& cards, std::string& error)
{
    // Needed here as well, because a file that cannot be opened returns before ParseConfig clears
    // the list.
    cards.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ":0: file: cannot be read";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    // For "setups/a.xml" this is "setups", where relative recording paths then start. A bare file
    // name gives an empty folder.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return ParseConfig(content.data(), content.size(), path, folder, cards, error);
}
