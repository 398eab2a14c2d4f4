#pragma once
// The process-wide capability table: the name of every capability number, whether device access
// looks it up on every port, and the capabilities that become candidates once it is found.
// Read-only; safe from any thread.

#include <kvapi/KvCaps.h>
#include <kvapi/KvapiResult.h>

#include <array>
#include <cstdint>

struct CapsTableRow {
    const char* m_Name;  // upper case; "" for a reserved number
    uint8_t m_Direct;    // 1: looked up on every port; 0: only when a found capability implies it
    KvCaps m_Implied;    // candidates once this capability is found on a port
};

class CapsTable
{
public:
    static constexpr int kNumRows = 211;

    // The table object; safe to call from any thread, the first call makes it.
    static const CapsTable& Instance();

    // Writes "CAP_<name>" of capability n. The buffer holds the empty text after any failure:
    // KVAPI_E_INVALID_ARG for n outside the table, a reserved number or a null buffer,
    // KVAPI_E_BUF_TOO_SMALL when the text and its terminating zero do not fit.
    KVAPI_RESULT GetCapName(int n, char* buffer, int size) const;

    // Row n (0..210); walked in number order by device access when it collects port capabilities.
    static const CapsTableRow& Row(int n);
    static const std::array<CapsTableRow, kNumRows>& Rows();

    // The name of capability n, "" for a reserved number or one outside the table. Never null.
    static const char* Name(int n);

private:
    CapsTable() = default;
};
