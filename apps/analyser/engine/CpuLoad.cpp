/*
 * Turns the kernel's cumulative CPU time counters into a load figure. Sample reads the start of
 * the file, ParseProcStat reduces it to a total and an idle count, and the meter compares the
 * growth of both since its last successful reading. That baseline belongs to the meter, so callers
 * sharing one also share its interval.
 */
#include "engine/CpuLoad.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

bool ParseProcStat(std::string_view text, CpuTimes& out)
{
    // The aggregate line comes first and is "cpu" followed by blanks; "cpu0" lines are per core.
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        // Without a final newline, end is text.size(), so pos moves past the size and the loop
        // ends.
        pos = end + 1;
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || (line[3] != ' ' && line[3] != '\t'))
            continue;
        uint64_t fields[16] = {};
        int count = 0;
        const char* p = line.data() + 3;
        const char* const last = line.data() + line.size();
        while (count < 16)
        {
            while (p < last && (*p == ' ' || *p == '\t'))
                ++p;
            if (p == last)
                break;
            uint64_t v = 0;
            auto [next, ec] = std::from_chars(p, last, v);
            // from_chars accepts no minus sign for an unsigned type, so "-4" fails here, as does
            // "12x". The caller's out is still untouched at this point.
            if (ec != std::errc() || (next < last && *next != ' ' && *next != '\t' && *next != '\r'))
                return false;
            fields[count++] = v;
            p = next;
            if (p < last && *p == '\r')
                ++p;
        }
        if (count < 4)
            return false;
        uint64_t total = 0;
        for (int i = 0; i < count; ++i)
            total += fields[i];
        out.total = total;
        out.idle = fields[3] + (count > 4 ? fields[4] : 0);
        return true;
    }
    return false;
}

float CpuLoadMeter::Sample()
{
    std::ifstream in(m_Path, std::ios::binary);
    if (!in)
        return -1.0f;
    // The aggregate line is first; a few kilobytes always hold it.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    CpuTimes now;
    if (!ParseProcStat(text, now))
        return -1.0f;

    const uint64_t dTotal = now.total >= m_PrevTotal ? now.total - m_PrevTotal : 0;
    const uint64_t dIdle = now.idle >= m_PrevIdle ? now.idle - m_PrevIdle : 0;
    // Reached only after a good parse, so a failed reading keeps the old baseline and the next
    // load spans the gap.
    m_PrevTotal = now.total;
    m_PrevIdle = now.idle;
    // A zero total would divide by zero. If idle grew by 150 and the total by 100, the ratio is
    // 1.5 and the clamp turns -0.5 into 0.0.
    const double ratio = dTotal == 0 ? 0.0 : static_cast<double>(dIdle) / static_cast<double>(dTotal);
    return static_cast<float>(std::clamp(1.0 - ratio, 0.0, 1.0));
}

float GetSystemCpuLoad()
{
    // Only the main thread samples it.
    static CpuLoadMeter meter;
    return meter.Sample();
}
