/*
 * Stores what a test configures and answers the device queries from it. Builders take 1-based
 * ports and store them under port - 1, the number the queries use, so port 3 is found as 2.
 */
#include "matrix/MxPortTestSupport.h"

// A negative number of ports is taken as none.
MxTestDevice::MxTestDevice(int64_t serial, int numPorts, bool blockBased)
    : m_Serial(serial), m_BlockBased(blockBased), m_Caps(static_cast<size_t>(numPorts < 0 ? 0 : numPorts))
{
}

MxTestDevice& MxTestDevice::Caps(int port, const std::vector<int>& caps)
{
    // at() throws std::out_of_range for a port the device does not have; port 0 wraps to a huge
    // index and throws too.
    KvCaps& c = m_Caps.at(static_cast<size_t>(port - 1));
    c.Clear();
    for (int n : caps)
        c |= KvCaps(n);
    return *this;
}

MxTestDevice& MxTestDevice::AllPortsCaps(const std::vector<int>& caps)
{
    for (size_t i = 0; i < m_Caps.size(); ++i)
        Caps(static_cast<int>(i) + 1, caps);
    return *this;
}

MxTestDevice& MxTestDevice::SubPorts(int port, std::vector<int32_t> linked)
{
    m_SubPorts[port - 1] = std::move(linked);
    return *this;
}

MxTestDevice& MxTestDevice::IoStd(int port, int value, int subValue)
{
    m_IoStd[port - 1] = {value, subValue};
    return *this;
}

int MxTestDevice::AddRef()
{
    m_AddRefs.fetch_add(1);
    return m_Refs.fetch_add(1) + 1;
}

int MxTestDevice::Release()
{
    return m_Refs.fetch_sub(1) - 1;
}

KvCaps& MxTestDevice::GetPortCaps(KvCaps& caps, int port)
{
    // Cleared first, so a port out of range reads as one without capabilities.
    caps.Clear();
    if (port >= 0 && port < static_cast<int>(m_Caps.size()))
        caps = m_Caps[static_cast<size_t>(port)];
    return caps;
}

std::vector<int32_t> MxTestDevice::GetSubPorts(int port)
{
    const auto it = m_SubPorts.find(port);
    return it == m_SubPorts.end() ? std::vector<int32_t>{} : it->second;
}

KVAPI_RESULT MxTestDevice::GetIoConfig(int port, int group, int& value, int& subValue)
{
    const auto it = m_IoStd.find(port);
    if (group != 1 || it == m_IoStd.end())
        return KVAPI_E_NOT_SUPPORTED;
    value = it->second.first;
    subValue = it->second.second;
    return KVAPI_OK;
}
