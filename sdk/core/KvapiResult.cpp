/*
 * Turns result codes into their names. The list macros expand into two constant tables; successes
 * are indexed directly by code, while errors are spread at compile time over a table with a slot
 * for each code in their range. Compile-time checks guard both layouts, so a lookup needs no
 * search.
 */
#include <kvapi/KvapiResult.h>

#include <array>
#include <cstddef>

namespace {

constexpr const char* kUnknown = "??? UNKNOWN KVAPI_RESULT ???";

struct NamedCode {
    KVAPI_RESULT code;
    const char* name;
};

#define KV_RESULT_ROW(name, value) {value, #name},
constexpr NamedCode kSuccesses[] = {KVAPI_RESULT_SUCCESS_LIST(KV_RESULT_ROW)};
constexpr NamedCode kErrors[] = {KVAPI_RESULT_ERROR_LIST(KV_RESULT_ROW)};
#undef KV_RESULT_ROW

constexpr KVAPI_RESULT kLastError = 0x110A;
// 0x110A - 0x1000 + 1 = 267 slots, of which 264 have names.
constexpr size_t kErrorSlots = kLastError - KVAPI_E_FIRST_ERROR + 1;

// Dense table indexed by code - 0x1000; reserved codes stay null.
constexpr std::array<const char*, kErrorSlots> MakeErrorTable()
{
    std::array<const char*, kErrorSlots> t{};
    for (const auto& e : kErrors)
        t[e.code - KVAPI_E_FIRST_ERROR] = e.name;
    return t;
}
constexpr auto kErrorTable = MakeErrorTable();

// KvapiResult2Str uses the code itself as index, so row i must hold code i.
constexpr bool SuccessesAreDense()
{
    for (size_t i = 0; i < std::size(kSuccesses); i++)
        if (kSuccesses[i].code != i)
            return false;
    return true;
}
static_assert(SuccessesAreDense());
static_assert(std::size(kErrors) == kErrorSlots - 3, "three codes are reserved");

} // namespace

const char* KvapiResult2Str(KVAPI_RESULT r)
{
    if (r < std::size(kSuccesses))
        return kSuccesses[r].name;
    if (r >= KVAPI_E_FIRST_ERROR && r <= kLastError) {
        const char* n = kErrorTable[r - KVAPI_E_FIRST_ERROR];
        return n ? n : kUnknown;
    }
    return kUnknown;
}
