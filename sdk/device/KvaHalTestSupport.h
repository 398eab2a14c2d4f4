/*
 * Stands in for the driver in tests by answering requests inside IoCtl. A fixed set of request
 * codes is answered first, from the page, the type number and the property map; these never reach
 * the log. Any other code is copied into the test's list and passed to its callback, or succeeds
 * with no data when there is none. The page and the list belong to the test and must outlive the
 * driver object.
 */
#pragma once
// A driver handle for KvaHal tests whose answers the test writes: the register mapping points at the
// test's page, properties and device information come from the test's maps, and every other request
// is logged and answered by the test's function.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/KvaDriverClass.h"
#include "os/IXpDriver.h"

// Copies the bytes because the offset may be unaligned. The caller must make sure that at + 4 lies
// within the vector.
inline int32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// m_In is a copy and stays valid, while m_Out is the caller's own buffer and may be gone once the
// request returns. m_OutSize is the capacity offered, 0 when no size was passed.
struct Sent {
    uint32_t m_Code;
    std::vector<uint8_t> m_In;
    void* m_Out;
    int m_OutSize;
};

class ScriptedDriver : public IXpDriver {
public:
    explicit ScriptedDriver(uint32_t* page) : m_Page(page) {}

    // Keyed by the plain name, or by name@port for a value that holds for one port only.
    std::map<std::string, int64_t> m_Props;
    int m_TypeNumber = 2100;
    std::vector<Sent>* m_Sent = nullptr;
    // Answers a request: result, and *outSize the bytes written into out.
    std::function<KVAPI_RESULT(const Sent&, void* out, int* outSize)> m_OnRequest;

    KVAPI_RESULT OpenSerialPort(const char*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Open(int, bool, bool, const char*, std::string*) override { return KVAPI_OK; }
    void Close() override {}
    KVAPI_RESULT GetDevicePath(std::string& path) override
    {
        path = "scripted";
        return KVAPI_OK;
    }
    KVAPI_RESULT IoCtl(uint32_t code, const void* in, int inSize, void* out, int* outSize, uint32_t* status) override
    {
        if (status != nullptr)
            *status = 0;
        Sent s{code, std::vector<uint8_t>(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize), out,
               outSize != nullptr ? *outSize : 0};
        auto* o = static_cast<uint8_t*>(out);
        if (code == KvaIoCode(3105)) {
            // The page address travels as a 64-bit number in the second half of a 16-byte reply.
            const auto address = reinterpret_cast<uint64_t>(m_Page);
            std::memset(o, 0, 16);
            std::memcpy(o + 8, &address, 8);
            *outSize = 16;
            return KVAPI_OK;
        }
        if (code == KvaIoCode(3106))
            return KVAPI_OK;
        if (code == KvaIoCode(3146)) {
            const std::string name(reinterpret_cast<const char*>(s.m_In.data() + 24));
            const int port = Word(s.m_In, 20);
            // The port's own entry wins: for port 2, "X@2" is tried before "X".
            auto it = m_Props.find(name + "@" + std::to_string(port));
            if (it == m_Props.end())
                it = m_Props.find(name);
            if (it == m_Props.end())
                return KVAPI_E_NOT_FOUND;
            std::memset(o, 0, 16);
            std::memcpy(o + 8, &it->second, 8);
            *outSize = 16;
            return KVAPI_OK;
        }
        if (code == KvaIoCode(3143)) {
            std::memset(o, 0, 64);
            // Offset 16 is where KvaDeviceInfo keeps m_TypeNumber; the other fields read as zero.
            std::memcpy(o + 16, &m_TypeNumber, 4);
            *outSize = 64;
            return KVAPI_OK;
        }
        if (code == KvaIoCode(3148))
            return KVAPI_E_NOT_FOUND;
        // Logged before it is answered, so a request that the callback fails is recorded as well.
        if (m_Sent != nullptr)
            m_Sent->push_back(s);
        if (m_OnRequest)
            return m_OnRequest(s, out, outSize);
        if (outSize != nullptr)
            *outSize = 0;
        return KVAPI_OK;
    }
    KVAPI_RESULT IoCtlAsync(IXpAsyncIoCtl*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT AbortAsync(IXpAsyncIoCtl*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WaitAsyncAny(std::vector<IXpAsyncIoCtl*>&, int*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT WaitAsync(IXpAsyncIoCtl*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved1(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Reserved2(int, int) override { return KVAPI_E_NOT_SUPPORTED; }
    IXpDriver* Duplicate(bool) override { return nullptr; }
    KVAPI_RESULT Read(void*, int, int*) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT Write(const void*, int) override { return KVAPI_E_NOT_SUPPORTED; }
    KVAPI_RESULT OpenPath(const char*, bool) override { return KVAPI_E_NOT_SUPPORTED; }
    void CopyDevicePath(char*) override {}

private:
    uint32_t* m_Page;
};

