#pragma once
// The registered ancillary packet types and the lookup of a packet's name and type index.

#include <array>
#include <cstddef>

struct AncTypeRow
{
    int type_index;
    int did;
    int sdid; // 0 for type-1 packets (DID 0x80 and up)
    const char* name;
};

inline constexpr int kAncTypeRows = 75;

// 75 rows and the closing row {0, -1, -1, "END_COUNT"}; the type index equals the row number.
extern const std::array<AncTypeRow, kAncTypeRows + 1> AncTypeTable;

// The row of a packet: type-1 DIDs match on the DID alone (first row), type-2 DIDs on DID and SDID.
// -1 when no row matches or the DID lies outside 0..255.
int FindAncType(int did, int sdid);
// Name and type index of a packet: "UNKNOWN" and 0 without a row.
const char* AncTypeName(int did, int sdid, int& typeIndex);
