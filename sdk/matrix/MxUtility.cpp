#include "matrix/MxUtility.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include <kvapi/KvVidStd.h>

#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

namespace {

int ClampBytes(int64_t bytes)
{
    return (bytes < 0 || bytes > INT_MAX) ? 0 : static_cast<int>(bytes);
}

int64_t RoundUp64(int64_t bytes, int64_t alignment)
{
    if (alignment < 1)
        return bytes;
    return bytes + alignment - 1 - ((bytes + alignment - 1) % alignment);
}

} // namespace

MxUtility& MxUtility::Instance()
{
    static MxUtility instance;
    return instance;
}

MxUtility::MxUtility()
{
    m_pLock = GetXp()->CreateCritSec();
    if (m_pLock != nullptr)
        m_pLock->Init();
    InitEccTable();
}

MxUtility::~MxUtility()
{
    m_Logger.Stop();
    if (m_pLock != nullptr)
    {
        m_pLock->Close();
        delete m_pLock;
    }
}

void MxUtility::AddRef()
{
    XpCritSecAutoLock lock(m_pLock);
    if (m_UseCount++ == 0)
        m_Logger.Start(MxThreadConfig{{}, -1, -2});
}

void MxUtility::Release()
{
    XpCritSecAutoLock lock(m_pLock);
    if (m_UseCount == 0)
        return; // an unmatched release must not stop a logger others still use
    if (--m_UseCount == 0)
        m_Logger.Stop();
}

int MxUtility::GetUseCount() const
{
    XpCritSecAutoLock lock(m_pLock);
    return m_UseCount;
}

int MxUtility::Log(int logLevel, int msgLevel, const char* source, int line, const char* format, ...)
{
    if (logLevel < msgLevel)
        return 0;
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now(); // fixed by the first message written
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - origin).count();

    char text[1024];
    int n = std::snprintf(text, sizeof(text), "%s(%d): [%.1lf ms] ", source != nullptr ? source : "", line, ms);
    if (n < 0)
        return 0;
    if (n < static_cast<int>(sizeof(text)) - 1 && format != nullptr)
    {
        va_list args;
        va_start(args, format);
        const int m = std::vsnprintf(text + n, sizeof(text) - static_cast<size_t>(n), format, args);
        va_end(args);
        if (m > 0)
            n += m;
    }
    if (n > static_cast<int>(sizeof(text)) - 2)
        n = static_cast<int>(sizeof(text)) - 2; // cut, keeping room for the newline
    text[n++] = '\n';
    text[n] = '\0';
    m_Logger.AddLine(text);
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Logger

MxUtility::Logger::Logger() : MxThread2("Mx Log Thread"), m_Output([](const char* t) { GetXp()->LogOutput(t); }) {}

MxUtility::Logger::~Logger()
{
    Stop();
}

void MxUtility::Logger::SetOutput(std::function<void(const char*)> output)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Output = std::move(output);
}

void MxUtility::Logger::AddLine(const char* text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pLineEvent == nullptr || text == nullptr)
        return;
    m_Lines.emplace_back(text);
    m_pLineEvent->Set();
}

KVAPI_RESULT MxUtility::Logger::OnStart()
{
    IXpEvent* ev = GetXp()->CreateEvent();
    if (ev == nullptr)
        return KVAPI_E_OUT_OF_MEM;
    const KVAPI_RESULT r = ev->Create(false);
    if (KvapiFailed(r))
    {
        delete ev;
        return r;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_pLineEvent = ev;
    return KVAPI_OK;
}

KVAPI_RESULT MxUtility::Logger::OnStop()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pLineEvent != nullptr)
    {
        m_pLineEvent->Close();
        delete m_pLineEvent;
        m_pLineEvent = nullptr;
    }
    m_Lines.clear();
    return KVAPI_OK;
}

void MxUtility::Logger::RunOnce()
{
    // The event lives until OnStop, which runs only after this thread has ended.
    if (m_pLineEvent->WaitTimeout(100) != KVAPI_OK)
        return;
    std::deque<std::string> lines;
    std::function<void(const char*)> output;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        lines.swap(m_Lines);
        output = m_Output;
    }
    for (const std::string& l : lines)
        output(l.c_str());
}

void MxUtility::InitEccTable()
{
    // Multiplying by x^8 is eight shifts, each reducing by the field polynomial 0x11D.
    for (int i = 0; i < 256; ++i)
    {
        unsigned v = static_cast<unsigned>(i);
        for (int k = 0; k < 8; ++k)
        {
            v <<= 1;
            if (v & 0x100)
                v ^= 0x11D;
        }
        m_EccTable[i] = static_cast<uint8_t>(v);
    }
}

int MxUtility::GetLineNumBytes(int pixelFormat, int plane, int pixels, int alignment)
{
    if (pixels < 0)
        return 0;
    const int64_t n = pixels;
    int64_t bytes = 0;
    switch (pixelFormat)
    {
    case 0: case 4: case 8: case 12: bytes = 2 * n; break;
    case 1: case 3: case 5: bytes = (20 * n + 7) / 8; break;
    case 2: case 6: bytes = 4 * n; break;
    case 7: case 11: case 13: bytes = n; break;
    case 9: bytes = plane == 0 ? n : (n + 1) / 2; break;
    case 10: bytes = plane == 0 ? 2 * n : 2 * ((n + 1) / 2); break;
    case 14: bytes = 3 * n; break;
    case 16: bytes = ((2 * n + 2) / 3) * 4; break;
    default: return 0;
    }
    return ClampBytes(RoundUp64(bytes, alignment));
}

int MxUtility::RoundUp(int bytes, int alignment)
{
    const int64_t r = RoundUp64(bytes, alignment);
    return r > INT_MAX ? INT_MAX : static_cast<int>(r);
}

int MxUtility::GetNumPlanes(int pixelFormat)
{
    switch (pixelFormat)
    {
    case 9: case 10: return 3;
    case 11: case 12: case 13: return 2;
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 14: case 16: return 1;
    default: return 0;
    }
}

int MxUtility::PxFmt2SymFmt(int pixelFormat)
{
    switch (pixelFormat)
    {
    case 0: case 4: case 7: return 0x20;
    case 1: case 5: return 0x40;
    case 2: case 6: case 8: return 0x80;
    case 3: return 0x100;
    default: return -1;
    }
}

int MxUtility::GetFrameRate100(int vidStd)
{
    switch (vidStd)
    {
    case KVAPI_VIDSTD_2160P50: case KVAPI_VIDSTD_2160P50B: case KVAPI_VIDSTD_1080P50:
    case KVAPI_VIDSTD_1080P50B: case KVAPI_VIDSTD_720P50:
        return 5000;
    case KVAPI_VIDSTD_2160P59_94: case KVAPI_VIDSTD_2160P59_94B: case KVAPI_VIDSTD_1080P59_94:
    case KVAPI_VIDSTD_1080P59_94B: case KVAPI_VIDSTD_720P59_94:
        return 5994;
    case KVAPI_VIDSTD_2160P60: case KVAPI_VIDSTD_2160P60B: case KVAPI_VIDSTD_1080P60:
    case KVAPI_VIDSTD_1080P60B: case KVAPI_VIDSTD_720P60:
        return 6000;
    case KVAPI_VIDSTD_2160P23_98: case KVAPI_VIDSTD_1080P23_98: case KVAPI_VIDSTD_1080PSF23_98:
    case KVAPI_VIDSTD_720P23_98:
        return 2398;
    case KVAPI_VIDSTD_2160P24: case KVAPI_VIDSTD_1080P24: case KVAPI_VIDSTD_1080PSF24: case KVAPI_VIDSTD_720P24:
        return 2400;
    case KVAPI_VIDSTD_2160P25: case KVAPI_VIDSTD_1080I50: case KVAPI_VIDSTD_1080P25:
    case KVAPI_VIDSTD_1080PSF25: case KVAPI_VIDSTD_720P25: case KVAPI_VIDSTD_625I50:
        return 2500;
    case KVAPI_VIDSTD_2160P30: case KVAPI_VIDSTD_1080I60: case KVAPI_VIDSTD_1080P30:
    case KVAPI_VIDSTD_1080PSF30: case KVAPI_VIDSTD_720P30:
        return 3000;
    default:
        return (vidStd >= 48 && vidStd <= 87) ? 2997 : -1;
    }
}
