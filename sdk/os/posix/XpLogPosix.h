#pragma once
// The log object: debug lines go to a sink (standard error unless redirected) while the debug output
// is switched on (environment KVAPI_DEBUG_OUTPUT=1, or SetDebugOutput); event-log entries go to syslog.

#include <atomic>

#include "os/IXpCritSec.h"
#include "os/IXpLog.h"

class XpLogPosix : public IXpLog {
public:
    using TextSink = void (*)(void* context, const char* text);
    using EventSink = void (*)(void* context, int syslogPriority, const char* text);

    static constexpr int kLineSize = 1000;
    static constexpr int kSourceSize = 100;

    // Takes ownership of the lock, which must be initialised.
    explicit XpLogPosix(IXpCritSec* lock);
    ~XpLogPosix() override;
    XpLogPosix(const XpLogPosix&) = delete;
    XpLogPosix& operator=(const XpLogPosix&) = delete;

    KVAPI_RESULT Log(int level, int threshold, const char* file, int line, const char* format,
                     va_list args) override;
    void Output(const char* text) override;
    KVAPI_RESULT SetEventSource(const char* name, int flags) override;
    int ReportEvent(uint32_t eventId, int count, const char** strings) override;
    void Nop() override {}

    void SetDebugOutput(bool on) { m_DebugOutput.store(on); }
    bool IsDebugOutputOn() const { return m_DebugOutput.load(); }
    // Redirects the debug output and the event log (null: back to standard error and syslog).
    // Set before the object is shared between threads.
    void SetSinks(TextSink textSink, EventSink eventSink, void* context);

    static int SyslogPriorityOf(uint32_t eventId);

private:
    IXpCritSec* m_pLock;
    char m_Line[kLineSize] = {};
    char m_Source[kSourceSize] = {};
    std::atomic<bool> m_DebugOutput{false};
    TextSink m_TextSink;
    EventSink m_EventSink;
    void* m_SinkContext = nullptr;
};
