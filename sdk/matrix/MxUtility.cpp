/*
 * Provides the process-wide log level, a log thread that lives as long as someone holds a
 * reference, and a table of products in a 256-element field. Log formats a line in a buffer on the
 * caller's stack and queues a copy; the log thread takes the whole queue at once and writes it
 * with no lock held. The line event ties the two together: it exists from OnStart to OnStop, and
 * without it AddLine drops the line.
 */
#include "matrix/MxUtility.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "os/CritSecAutoLock.h"
#include "os/Xp.h"

namespace {

// Accepts a leading decimal number and limits it to 4: "3x" gives 3 and "9" gives 4, while "x" and
// "-1" give 0.
int ReadLogLevelSwitch()
{
    const char* env = std::getenv("KVAPI_MX_LOG_LEVEL");
    if (env == nullptr)
        return 0;
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end == env || v < 0)
        return 0;
    return v > 4 ? 4 : static_cast<int>(v);
}

std::atomic<int>& LogLevel()
{
    // Initialised on first use, so a later change of the environment has no effect; MxSetLogLevel
    // still replaces the value.
    static std::atomic<int> level{ReadLogLevelSwitch()};
    return level;
}

} // namespace

int MxGetLogLevel()
{
    return LogLevel().load(std::memory_order_relaxed);
}

void MxSetLogLevel(int level)
{
    LogLevel().store(level, std::memory_order_relaxed);
}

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
    // Stops the thread whatever the use count is, before the members it works with are destroyed.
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
    // snprintf returns the length it wanted, which can exceed the buffer; the message is added
    // only if the prefix left room, as the remaining size would otherwise wrap around.
    if (n < static_cast<int>(sizeof(text)) - 1 && format != nullptr)
    {
        va_list args;
        va_start(args, format);
        const int m = std::vsnprintf(text + n, sizeof(text) - static_cast<size_t>(n), format, args);
        va_end(args);
        if (m > 0)
            n += m;
    }
    // A 40-character prefix and a 2,000-character message give n = 2040, cut to 1022; the newline
    // goes to index 1022, the NUL to 1023, and 1023 is returned.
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
    // RunOnce copies the function under the same mutex, so a batch already taken still goes to the
    // previous output.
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
    // The event is published only after Create has succeeded, so AddLine cannot signal a half-made
    // one.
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
    // Lines still queued at the stop are discarded, so a restarted thread does not print them.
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
        // The swap empties the shared queue in one short step; callers of AddLine then need not
        // wait for slow output.
        lines.swap(m_Lines);
        output = m_Output;
    }
    for (const std::string& l : lines)
        output(l.c_str());
}

// For 0x80 the first shift gives 0x100, reduced to 0x1D; the other seven lead through 0x3A, 0x74,
// 0xE8, 0xCD, 0x87 and 0x13 to 0x26.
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
