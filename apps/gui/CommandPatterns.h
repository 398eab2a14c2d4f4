#pragma once
// The patterns every command handler follows. Handlers read the present state of a setting from the
// last-applied set and write the new state into the working set; the working value is not read.

#include "core/CommandRouter.h"

#include <RecordText.h>

#include <optional>
#include <string_view>

namespace CommandPattern
{
// Toggle: 1 when the last-applied value is 0, else 0. Returns the new value.
template <typename T>
T Toggle(T& working, const T& applied)
{
    working = applied == 0 ? T(1) : T(0);
    return working;
}

// Toggle of one bit: flips the bit against the last-applied value; the other working bits stay.
template <typename T>
void ToggleBit(T& working, const T& applied, T bit)
{
    if ((applied & bit) != 0)
        working = static_cast<T>(working & ~bit);
    else
        working = static_cast<T>(working | bit);
}

// Exclusive bit pair: the last-applied value with the chosen bit set and its partner cleared. With
// onlyOnChange nothing is written when the bit is set already; returns whether it wrote.
template <typename T>
bool ExclusiveBit(T& working, const T& applied, T bit, T partner, bool onlyOnChange)
{
    if (onlyOnChange && (applied & bit) != 0)
        return false;
    working = static_cast<T>((applied | bit) & ~partner);
    return true;
}

// Request: the counter one above the last-applied one, written with its file path.
template <typename T, size_t N>
void Request(T& counter, const T& appliedCounter, char16_t (&path)[N], std::u16string_view file)
{
    counter = appliedCounter + 1;
    SetFieldText(path, file);
}

// Combo box by exact text: the code beside the row whose text equals the item's text, compared
// whole and case-sensitively.
template <typename Row, size_t N>
std::optional<int> CodeOfText(const Row (&table)[N], std::string_view text)
{
    for (const Row& row : table)
        if (row.text == text)
            return row.code;
    return std::nullopt;
}

// Update rules: check exactly when the condition holds.
inline void SetCheck(CommandUi& ui, bool condition)
{
    ui.checked = condition;
}
} // namespace CommandPattern
