#include <kvapi/KvMxFrame.h>

#include <cstddef>

namespace {
// Teletext can be sliced from lines 6-22 and 318-335 of a 625-line frame.
constexpr std::size_t kMaxTeletextLines = 35;
} // namespace

KvMxFrame::KvMxFrame()
{
    m_Teletext.reserve(kMaxTeletextLines);
}

KvMxFrame::~KvMxFrame() = default;

void KvMxFrame::SetTimestamp(const KvTimeNs& t)
{
    // Seconds and nanoseconds are scaled apart: the whole time in nanoseconds times 54 leaves
    // 64 bits for any time of day since 1970.
    const uint64_t seconds = static_cast<uint32_t>(t.m_Seconds);
    const uint64_t nanoseconds = static_cast<uint32_t>(t.m_Nanoseconds);
    m_TimeOfDay = t;
    m_TimeTicks = static_cast<int64_t>(seconds * 54000000u + nanoseconds * 54u / 1000u);
    m_TimeValid = true;
}
