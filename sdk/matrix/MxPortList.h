#pragma once
// The physical ports behind a logical Matrix port, with its video and link standard. Each entry holds
// one reference on its device; copies take their own.

#include <cstdint>
#include <vector>

#include <kvapi/KvapiResult.h>

class IDevice;

struct MxPortEntry
{
    IDevice* m_pDevice = nullptr; // one reference
    int m_Port = 0;               // 1-based
    bool m_IsCompanion = false;   // an internal port added by expansion, not named by the application
    int m_Value = 0;
    int m_Offset = 0;             // signed; its magnitude may not exceed half a line
};

class MxPortList
{
public:
    MxPortList() = default;
    MxPortList(const MxPortList& other);
    MxPortList& operator=(const MxPortList& other);
    ~MxPortList();

    // Releases every device, empties the list, both standards -1.
    void Clear();
    // Appends an entry with one more reference on the device; KVAPI_E_NOT_ATTACHED for a null device.
    KVAPI_RESULT Append(IDevice* device, int port, int value, int offset, bool companion = false);

    // Same number of entries and, entry by entry, the same device serial number and port.
    bool operator==(const MxPortList& other) const;
    bool operator!=(const MxPortList& other) const { return !(*this == other); }

    bool IsEmpty() const { return m_Entries.empty(); }
    int GetNumEntries() const { return static_cast<int>(m_Entries.size()); }
    const std::vector<MxPortEntry>& GetEntries() const { return m_Entries; }

    // The standard the single port is configured for (IOSTD of its IO configuration). vidStd is -1 on
    // any failure: KVAPI_E_NOT_SUPPORTED for several entries, KVAPI_E_NOT_ATTACHED for none.
    KVAPI_RESULT GetVidStdFromIoConfig(int& vidStd) const;
    // The offset of the first entry with that port number; 0 when there is none.
    int GetPortOffset(int port) const;
    // The largest offset of the list; -1 for an empty list.
    int GetMaxPortOffset() const;
    // The first entry whose port has QUADLINK, else the first entry; port is its port number, -1 and
    // null for an empty list.
    const MxPortEntry* FindQuadLinkPort(int& port) const;
    bool IsQuadLinkPort(int port) const;
    int CountCompanions() const;

    // out = this list, with a single port carrying a 2160-line standard expanded into the ports it
    // needs: the link standard chosen from the port's capabilities when it is -1, then three more
    // ports for a quad link or the device's internal companion ports otherwise.
    KVAPI_RESULT ExpandLogical4kPort(MxPortList& out) const;
    // The standards against the ports: counts of ports and companions, link standard, every port's
    // capabilities for the direction, offsets within half a line. KVAPI_E_NOT_ATTACHED when empty.
    KVAPI_RESULT Validate(bool input) const;

    int m_VidStd = -1;
    int m_LinkStd = -1;

private:
    std::vector<MxPortEntry> m_Entries;
};
