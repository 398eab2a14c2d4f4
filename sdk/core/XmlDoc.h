#pragma once

// XmlDoc: the SDK's wide-character XML document. The document is kept as one UTF-16 text plus an
// index of element positions (never a tree of node objects), so the payloads of the device
// services, statistics, demodulation parameters and firmware information are read and built in
// place. Parsing is tolerant: ill-formed text is indexed as far as it goes and every problem is
// written as a record into the result text.
//
// One object is used by one thread at a time; separate objects are independent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A text argument that may be null. Null and empty are alike everywhere except in SetDocument,
// where null also releases the document's storage.
class XmlStrView {
public:
    constexpr XmlStrView() = default;
    constexpr XmlStrView(std::nullptr_t) {}
    XmlStrView(const char16_t* s) : m_View(s ? std::u16string_view(s) : std::u16string_view()), m_Null(s == nullptr) {}
    constexpr XmlStrView(std::u16string_view s) : m_View(s), m_Null(false) {}
    XmlStrView(const std::u16string& s) : m_View(s), m_Null(false) {}

    constexpr std::u16string_view View() const { return m_View; }
    constexpr bool IsNull() const { return m_Null; }
    constexpr bool Empty() const { return m_View.empty(); }

private:
    std::u16string_view m_View;
    bool m_Null = true;
};

// One named character reference: its name (ASCII) and the character it stands for.
struct XmlNamedEntity {
    const char* name;
    char16_t code;
};

// The named references that the decoder knows: the character entities of HTML 4.01 and "apos".
std::span<const XmlNamedEntity> XmlNamedEntities();

class XmlDoc {
public:
    // Insertion options of AddElementImpl and AddSubDocImpl (a bit set, 0 = none).
    static constexpr uint32_t kAddNoLineBreak = 0x2;  // insert the markup without line breaks
    static constexpr uint32_t kAddBefore = 0x2000;    // before the main element / as the first child
    static constexpr uint32_t kAddIntoMain = 0x4000;  // as the last (with kAddBefore: first) child of the main element

    // Flags of an index entry.
    static constexpr uint32_t kFlagFirstChild = 0x80000;
    static constexpr uint32_t kFlagStartTagOnly = 0x100000;
    static constexpr uint32_t kFlagIllFormed = 0x800000;

    // Limits of the packed tag lengths of an entry and of the document text.
    static constexpr int32_t kMaxStartTagLength = 0x3FFFFF;
    static constexpr int32_t kMaxEndTagLength = 0x3FF;
    static constexpr int32_t kMaxDocLength = 0x7FFFFF00;

    // A result record is added only while the result text holds at most this many characters.
    static constexpr size_t kResultLimit = 999;

    // One element of the position index. Offsets and lengths count UTF-16 code units of the text.
    struct Entry {
        int32_t start;     // offset of the element's "<"
        int32_t length;    // through the end tag's ">", or through the start tag's ">" without end tag
        uint32_t tagLens;  // bits 0-21 start-tag length, bits 22-31 end-tag length (0: none)
        uint32_t flags;
        int32_t parent;      // 0 for a top-level element
        int32_t firstChild;  // 0 when none
        int32_t next;        // 0 for the last child
        int32_t prev;        // the first child's previous is the last child (the links form a ring)

        int32_t StartTagLength() const { return static_cast<int32_t>(tagLens & 0x3FFFFF); }
        int32_t EndTagLength() const { return static_cast<int32_t>(tagLens >> 22); }
        int32_t End() const { return start + length; }
    };
    static_assert(sizeof(Entry) == 32);

    XmlDoc();
    explicit XmlDoc(XmlStrView text);
    ~XmlDoc();
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    // Replaces and parses the text; all positions return to 0. True when no error was met and there
    // is exactly one top-level element. A null text empties the document and releases its storage.
    bool SetDocument(XmlStrView text);
    const std::u16string& GetDoc() const { return m_Doc; }
    const std::u16string& GetResult() const { return m_Result; }

    // Navigation. Positions are index entry numbers; 0 is the document (parent) or none (main, child).
    bool SetPositions(int32_t parent, int32_t main, int32_t child);
    int32_t GetParentPos() const { return m_Parent; }
    int32_t GetMainPos() const { return m_Main; }
    int32_t GetChildPos() const { return m_Child; }
    bool FindElement(XmlStrView name = nullptr);
    bool IntoElement();
    bool OutOfElement();

    // Reading.
    std::u16string GetTagName(int32_t pos) const;
    std::u16string GetMainTagName() const { return GetTagName(m_Main); }
    std::u16string GetAttribute(XmlStrView name) const;
    std::u16string GetDataAt(int32_t pos) const;
    std::u16string GetMainData() const { return GetDataAt(m_Main); }
    std::u16string GetContentAt(int32_t pos) const;
    std::u16string GetMainContent() const { return GetContentAt(m_Main); }
    std::u16string GetSubDocAt(int32_t pos) const;
    std::u16string GetMainSubDoc() const { return GetSubDocAt(m_Main); }

    // Editing in place; the index is patched, so positions stay valid.
    bool AddElementImpl(XmlStrView name, XmlStrView text = nullptr, uint32_t options = 0);
    bool AddSubDocImpl(XmlStrView markup, uint32_t options = 0);
    // No flag is defined for attributes; callers pass 0.
    bool SetAttributeAt(int32_t pos, XmlStrView name, XmlStrView value, uint32_t flags = 0);
    bool SetAttributeAt(int32_t pos, XmlStrView name, int64_t value, uint32_t flags = 0);
    bool SetMainAttribute(XmlStrView name, XmlStrView value) { return SetAttributeAt(m_Main, name, value); }
    bool SetMainAttribute(XmlStrView name, int64_t value) { return SetAttributeAt(m_Main, name, value); }

    // The index as it stands (for diagnostics and tests): entries 0 .. GetEntryCount() - 1.
    const Entry* GetEntry(int32_t n) const;
    int32_t GetEntryCount() const { return m_NextFree; }
    int32_t GetIndexCapacity() const { return m_Capacity; }
    // Walks the whole index and checks it against the text: links, nesting, spans and tags.
    bool IndexIsConsistent() const;

    // Value escaping for element text (< & >) or attribute values (also ' and ").
    static std::u16string Escape(std::u16string_view value, bool attribute);
    // Decodes character references (numeric and named); undecodable ones stay as written.
    static std::u16string Decode(std::u16string_view text);

private:
    struct AttrHit;

    Entry& E(int32_t n) { return m_Segments[static_cast<size_t>(n) >> 16][n & 0xFFFF]; }
    const Entry& E(int32_t n) const { return m_Segments[static_cast<size_t>(n) >> 16][n & 0xFFFF]; }
    bool IsLive(int32_t n) const;
    void Reserve(int32_t capacity);
    void ReleaseIndex();
    int32_t NewEntry();

    void Parse(std::u16string_view text, int32_t base, std::u16string* result);
    std::u16string_view ElementName(int32_t pos) const;
    AttrHit FindAttr(int32_t pos, std::u16string_view name) const;

    void Link(int32_t parent, int32_t ref, bool before, int32_t first, int32_t last);
    void ShiftSubtree(int32_t root, int32_t delta);
    void Replace(int32_t rs, int32_t re, std::u16string_view with);
    void ResolvePlace(uint32_t options, int32_t& parent, int32_t& ref) const;
    int32_t InsertMarkup(int32_t parent, int32_t ref, bool before, std::u16string_view markup, bool lineBreak);

    std::u16string m_Doc;
    std::u16string m_Result;
    int32_t m_Parent = 0;
    int32_t m_Main = 0;
    int32_t m_Child = 0;
    int32_t m_MainIsElement = 0;
    int32_t m_NextFree = 1;
    int32_t m_Capacity = 0;
    std::vector<std::unique_ptr<Entry[]>> m_Segments;
};
