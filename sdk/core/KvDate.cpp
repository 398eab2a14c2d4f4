#include "core/KvDate.h"

int DateToMjd(int year, int month, int day)
{
    const int l = (month == 1 || month == 2) ? 1 : 0;
    // The annex's int() truncates; the terms are positive for the years the SDK handles.
    return 14956 + day + static_cast<int>((year - 1900 - l) * 365.25) +
           static_cast<int>((month + 1 + 12 * l) * 30.6001);
}
