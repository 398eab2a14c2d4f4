#pragma once
// The SDK's log object: source-located debug lines and event-log entries.

#include <cstdarg>
#include <cstdint>

#include <kvapi/IInterface.h>
#include <kvapi/KvapiResult.h>

class IXpLog : public IInterface {
public:
    // When level >= threshold, writes "file(line): " + the formatted message + "\n" through Output,
    // cut to fit 1000 bytes. Lines of different threads never interleave. KVAPI_OK.
    virtual KVAPI_RESULT Log(int level, int threshold, const char* file, int line, const char* format,
                             va_list args) = 0;
    // Writes a finished line, unchanged, to the debug output.
    virtual void Output(const char* text) = 0;
    // Sets the source name of event-log entries: flags must be 0 (else KVAPI_E_INVALID_ARG), the name
    // shorter than 100 characters (else KVAPI_E_BUF_TOO_SMALL).
    virtual KVAPI_RESULT SetEventSource(const char* name, int flags) = 0;
    // Writes one event-log entry; its type follows the two top bits of eventId (3 error, 2 warning,
    // 1 information, 0 success). Non-zero when written, 0 when no source could be used.
    virtual int ReportEvent(uint32_t eventId, int count, const char** strings) = 0;
    virtual void Nop() = 0;
};

// Entry types of ReportEvent, from the two top bits of the event identifier.
enum class XpEventType : uint8_t { Success = 0, Information = 1, Warning = 2, Error = 3 };

constexpr XpEventType XpEventTypeOf(uint32_t eventId)
{
    return static_cast<XpEventType>(eventId >> 30);
}
