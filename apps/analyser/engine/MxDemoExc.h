#pragma once
// The exception an analyser instance throws for a failure of its Matrix processes: where it
// happened, what was attempted and, when the SDK gave one, the result's name.

#include <kvapi/KvapiResult.h>

#include <stdexcept>
#include <string>

class MxDemoExc : public std::runtime_error
{
public:
    MxDemoExc(std::string text, int result) : std::runtime_error(text), m_Text(std::move(text)), m_Result(result) {}
    const std::string& Text() const { return m_Text; }
    int Result() const { return m_Result; }

private:
    std::string m_Text;
    int m_Result;
};

inline constexpr size_t kMxDemoExcMaxText = 1023;

// "source(line): message (ERROR=name)", the error part only when result is not 0; at most 1,023
// characters.
MxDemoExc FormatMxDemoExc(int result, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
