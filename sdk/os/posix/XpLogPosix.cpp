/*
 * Formats debug lines and event-log entries and passes them to two replaceable sinks. Log builds
 * its line in the shared buffer m_Line under the lock and sends it through Output, which drops it
 * while debug output is off. ReportEvent builds its entry on the stack, also under the lock, and
 * does not depend on the debug switch. It needs an earlier SetEventSource, because without a
 * source name it writes nothing and returns 0.
 */
#include "os/posix/XpLogPosix.h"

#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/CritSecAutoLock.h"

namespace {

void StderrSink(void*, const char* text)
{
    fputs(text, stderr);
}

void SyslogSink(void*, int priority, const char* text)
{
    // The text goes in as an argument, so percent signs in a message are not taken for format
    // directives.
    syslog(LOG_USER | priority, "%s", text);
}

// Syslog priorities of the event types success, information, warning and error.
constexpr int kSyslogPriority[] = {LOG_NOTICE, LOG_INFO, LOG_WARNING, LOG_ERR};

// Appends text at pos in a buffer of size bytes, cutting what does not fit; keeps the terminator.
size_t Append(char* buffer, size_t size, size_t pos, const char* text)
{
    if (pos + 1 >= size)
        return pos;
    // With size 1000 and pos 990 at most 9 characters are copied, which leaves index 999 for the
    // terminator.
    const size_t n = std::min(strlen(text), size - 1 - pos);
    memcpy(buffer + pos, text, n);
    buffer[pos + n] = '\0';
    return pos + n;
}

}  // namespace

XpLogPosix::XpLogPosix(IXpCritSec* lock) : m_pLock(lock), m_TextSink(&StderrSink), m_EventSink(&SyslogSink)
{
    const char* env = getenv("KVAPI_DEBUG_OUTPUT");
    // Unset, empty and "0" mean off; any other value switches the output on.
    m_DebugOutput.store(env != nullptr && env[0] != '\0' && strcmp(env, "0") != 0);
}

XpLogPosix::~XpLogPosix()
{
    delete m_pLock;
}

void XpLogPosix::SetSinks(TextSink textSink, EventSink eventSink, void* context)
{
    // Null falls back to the default, so the sink pointers are never null and are called without a
    // check.
    m_TextSink = textSink != nullptr ? textSink : &StderrSink;
    m_EventSink = eventSink != nullptr ? eventSink : &SyslogSink;
    m_SinkContext = context;
}

KVAPI_RESULT XpLogPosix::Log(int level, int threshold, const char* file, int line, const char* format,
                             va_list args)
{
    CritSecAutoLock lock(m_pLock);
    if (level < threshold)
        return KVAPI_OK;
    int pos = snprintf(m_Line, sizeof m_Line, "%s(%d): ", file != nullptr ? file : "?", line);
    // Room for the newline and the terminator stays free, however long the message.
    const int room = kLineSize - 1;
    if (pos < 0)
        pos = 0;
    // snprintf returns the length the text would have had, so a long file name can put pos beyond
    // the buffer.
    if (pos > room - 1)
        pos = room - 1;
    if (format != nullptr) {
        const int n = vsnprintf(m_Line + pos, static_cast<size_t>(room - pos), format, args);
        // For an 18-character prefix and a 3000-character message this adds 999 - 18 - 1 = 980, so
        // pos becomes 998, the newline goes there and the terminator at 999.
        if (n > 0)
            pos += std::min(n, room - pos - 1);
    }
    m_Line[pos] = '\n';
    m_Line[pos + 1] = '\0';
    Output(m_Line);
    return KVAPI_OK;
}

void XpLogPosix::Output(const char* text)
{
    if (text == nullptr || !m_DebugOutput.load())
        return;
    m_TextSink(m_SinkContext, text);
}

KVAPI_RESULT XpLogPosix::SetEventSource(const char* name, int flags)
{
    if (flags != 0)
        return KVAPI_E_INVALID_ARG;
    if (name == nullptr)
        return KVAPI_E_INVALID_ARG;
    // The terminator needs a place too: 99 characters fit, 100 do not.
    if (strlen(name) >= sizeof m_Source)
        return KVAPI_E_BUF_TOO_SMALL;
    CritSecAutoLock lock(m_pLock);
    strcpy(m_Source, name);
    return KVAPI_OK;
}

int XpLogPosix::SyslogPriorityOf(uint32_t eventId)
{
    // The table has four entries in the order of the event types, so the type must lie between 0
    // and 3.
    return kSyslogPriority[static_cast<int>(XpEventTypeOf(eventId))];
}

int XpLogPosix::ReportEvent(uint32_t eventId, int count, const char** strings)
{
    CritSecAutoLock lock(m_pLock);
    if (m_Source[0] == '\0')
        return 0;
    char entry[kLineSize];
    snprintf(entry, sizeof entry, "%s: [event 0x%08X]", m_Source, eventId);
    size_t pos = strlen(entry);
    // A null array or a count of zero or less leaves just the source and the event number.
    for (int i = 0; strings != nullptr && i < count; ++i) {
        if (strings[i] == nullptr)
            continue;
        pos = Append(entry, sizeof entry, pos, " ");
        pos = Append(entry, sizeof entry, pos, strings[i]);
    }
    m_EventSink(m_SinkContext, SyslogPriorityOf(eventId), entry);
    return 1;
}
