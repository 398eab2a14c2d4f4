#pragma once
// The process-wide service object of the Matrix engines: the Matrix logger (thread "Mx Log Thread")
// with the use count that starts and stops it, and the arithmetic every Matrix part shares (bytes per
// line of a pixel format, plane counts, DMA symbol formats, rounding, frame rates; the last live below
// every engine, in MxFormatMath, for the frame and pixel layers).

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <kvapi/KvapiResult.h>

#include "matrix/MxThread2.h"
#include "video/MxFormatMath.h"

class IXpCritSec;
class IXpEvent;

class MxUtility : public MxFormatMath
{
public:
    static MxUtility& Instance();

    // The Matrix logger: a thread that hands queued lines to the system's log output.
    class Logger : public MxThread2
    {
    public:
        Logger();
        ~Logger() override;

        // Queues a copy of one finished line; dropped while the thread does not run.
        void AddLine(const char* text);
        // Where finished lines go (the OS layer's log output unless replaced).
        void SetOutput(std::function<void(const char*)> output);

        KVAPI_RESULT OnStart() override;
        KVAPI_RESULT OnStop() override;
        void RunOnce() override;

    private:
        std::mutex m_Mutex;            // the pending lines and the line event's life
        std::deque<std::string> m_Lines;
        IXpEvent* m_pLineEvent = nullptr;
        std::function<void(const char*)> m_Output;
    };

    // Public Matrix processes hold one reference each; the first starts the logger thread, the last
    // stops it.
    void AddRef();
    void Release();
    int GetUseCount() const;

    // Queues one line "source(line): [elapsed ms] message\n" (cut to 1,023 characters) when the
    // message level does not exceed the log level; the first such message fixes the time origin.
    // Returns the characters queued (0 for none).
    int Log(int logLevel, int msgLevel, const char* source, int line, const char* format, ...)
        __attribute__((format(printf, 6, 7)));

    Logger& GetLogger() { return m_Logger; }

    // Entry i: i times x^8 modulo x^8 + x^4 + x^3 + x^2 + 1.
    uint8_t GetEcc(int i) const { return m_EccTable[i & 0xFF]; }

    MxUtility(const MxUtility&) = delete;
    MxUtility& operator=(const MxUtility&) = delete;
    ~MxUtility();

private:
    MxUtility();
    void InitEccTable();

    Logger m_Logger;
    int m_UseCount = 0;
    IXpCritSec* m_pLock = nullptr;
    uint8_t m_EccTable[256] = {};
};

// Matrix log levels of the engines' messages.
inline constexpr int MX_LOG_ERROR = 1;    // errors and lateness
inline constexpr int MX_LOG_RECOVERY = 2; // recoveries and inserted frames
inline constexpr int MX_LOG_BUFFERS = 3;  // buffer-state changes and queue overflow
inline constexpr int MX_LOG_FLOW = 4;     // flow messages

// The log level the engines pass with their messages: one value for the process, 0 (nothing written)
// unless the environment switch KVAPI_MX_LOG_LEVEL gives another, read once on first use.
int MxGetLogLevel();
void MxSetLogLevel(int level);
