#pragma once
// A logical Matrix port: the video and link standard a row carries and the physical ports of one or
// more devices that carry it (one port for 1080 lines and below; four ports, or one 6G/12G port, for
// 2160 lines). The application builds it and attaches rows to it; the engines keep their own copies.

#include "KvapiResult.h"

class KvDevice;
class MxPortList;

class KvMxPort
{
public:
    KvMxPort();
    // -1 for no video standard and for single link. When either standard is not valid the port keeps
    // neither of them.
    KvMxPort(int vidStd, int linkStd);
    KvMxPort(const KvMxPort& other);
    KvMxPort& operator=(const KvMxPort& other);
    // Releases the devices of the list.
    virtual ~KvMxPort();

    // Appends port `port` (1-based) of an attached device; the port keeps its own reference to the
    // device. value is compared between outputs; offset (signed, at most half a line) chooses the
    // engine's clock source. KVAPI_E_NOT_ATTACHED for a null or detached device (nothing is added).
    KVAPI_RESULT AddPhysicalPort(KvDevice* device, int port, int value, int offset);

    // The list behind the port, null until the port has standards or a physical port.
    MxPortList* GetPortList() const { return m_pList; }
    // Creates the list if needed.
    MxPortList& PortList();

private:
    MxPortList* m_pList = nullptr;
};
