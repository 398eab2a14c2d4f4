#pragma once
// One asynchronous I/O-control request: the port it is for (-1: the device as a whole), the request
// code, the input bytes and the room for the reply. Made through Xp; its owner sets the code, the
// port and both buffers, submits it through IXpDriver::IoCtlAsync, waits for it through
// IXpDriver::WaitAsyncAny or WaitAsync, and then reads the reply from the output bytes.
// Deleting a request that is still pending cancels it.

#include <cstdint>
#include <vector>

#include <kvapi/IInterface.h>

class IXpAsyncIoCtl : public IInterface {
public:
    int GetPortIndex() const { return m_PortIndex; }
    void SetPortIndex(int port) { m_PortIndex = port; }
    uint32_t GetCode() const { return m_Code; }
    void SetCode(uint32_t code) { m_Code = code; }

    // The bytes (null when there are none) and their count, written to size when size is given.
    uint8_t* GetInBuf(int* size) { return Bytes(m_InBuf, size); }
    uint8_t* GetOutBuf(int* size) { return Bytes(m_OutBuf, size); }
    // New sizes; added bytes are 0. A negative size, or one that memory cannot hold, changes nothing
    // and gives false.
    bool ResizeInBuf(int size) { return Resize(m_InBuf, size); }
    bool ResizeOutBuf(int size) { return Resize(m_OutBuf, size); }

    // The system error word of the last submission that did not complete at once (0 until then).
    uint32_t GetLastError() const { return m_LastError; }

protected:
    IXpAsyncIoCtl() = default;

    static uint8_t* Bytes(std::vector<uint8_t>& bytes, int* size)
    {
        if (size != nullptr)
            *size = static_cast<int>(bytes.size());
        return bytes.empty() ? nullptr : bytes.data();
    }
    static bool Resize(std::vector<uint8_t>& bytes, int size);

    int m_PortIndex = -1;
    uint32_t m_Code = 0;
    std::vector<uint8_t> m_InBuf;
    std::vector<uint8_t> m_OutBuf;
    uint32_t m_LastError = 0;
};
