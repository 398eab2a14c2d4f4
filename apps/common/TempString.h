#pragma once
// A formatted text held by value in a buffer of its own of 1,024 characters (UTF-8 bytes here),
// read while the object lives. What a result that does not fit becomes is its user's choice: the
// driver installer keeps its first 1,022 characters, which still say what happened; a decoder
// whose text is shown as it stands prefers no text to a cut one.

#include <cstdarg>
#include <cstddef>
#include <cstdio>

class TempString {
public:
    static constexpr size_t kCapacity = 1024;
    static constexpr size_t kCutLength = 1022;

    enum class Overflow {
        Cut,    // the first kCutLength characters (never half a UTF-8 sequence)
        Empty,  // an empty text
    };

    TempString(Overflow overflow, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(m_Text, kCapacity, format, args);
        va_end(args);
        if (n < 0) {
            m_Text[0] = '\0';
            m_Overflowed = true;
        } else if (static_cast<size_t>(n) >= kCapacity) {
            m_Overflowed = true;
            if (overflow == Overflow::Empty) {
                m_Text[0] = '\0';
            } else {
                size_t end = kCutLength;
                // A continuation byte at the cut belongs to a character that would be split: the
                // cut moves to its lead byte, at most three bytes back. Bytes that are no UTF-8
                // have no character to keep whole and are cut where the rule says.
                size_t lead = end;
                while (lead > 0 && end - lead < 3 && (static_cast<unsigned char>(m_Text[lead]) & 0xC0) == 0x80)
                    --lead;
                if (lead != end && static_cast<unsigned char>(m_Text[lead]) >= 0xC0)
                    end = lead;
                m_Text[end] = '\0';
            }
        }
    }
    virtual ~TempString() = default;

    TempString(const TempString&) = delete;
    TempString& operator=(const TempString&) = delete;

    const char* Get() const { return m_Text; }
    operator const char*() const { return m_Text; }
    // Whether the result did not fit (cut or emptied).
    bool Overflowed() const { return m_Overflowed; }

private:
    char m_Text[kCapacity] = {};
    bool m_Overflowed = false;
};
