#pragma once
// "MX Output interrupt": the engine's clock when it has outputs. It waits for the frame interrupts of
// the first output port and posts each as message 8, with the frame-good flag cleared when a further
// output port's frame is more than 20 ticks away from the first one's.

#include <cstdint>
#include <vector>

#include "matrix/MxThread.h"

class HdChannel;

namespace Hlm1_0 {

class MxThreadOutpInt : public MxThread
{
public:
    explicit MxThreadOutpInt(IMxControlSink* engine);
    ~MxThreadOutpInt() override;

    void SetChannels(const std::vector<HdChannel*>& channels) { m_Channels = channels; }
    KVAPI_RESULT Init() override;
    void RunOnce() override;

    static constexpr int64_t kMaxPortSkew = 20;
    static constexpr int64_t kRetrySkew = -880000;
    static constexpr int kRetrySleepUs = 50;
    static constexpr uint32_t kFailurePauseMs = 10;

    int64_t GetLastCount() const { return m_LastCount; }
    using LogObserver = void (*)(void* context, int level, const char* text);
    void SetLogObserver(LogObserver observer, void* context)
    {
        m_pLogObserver = observer;
        m_pLogContext = context;
    }

private:
    std::vector<HdChannel*> m_Channels;
    int64_t m_LastCount = -1;
    LogObserver m_pLogObserver = nullptr;
    void* m_pLogContext = nullptr;
};

} // namespace Hlm1_0
