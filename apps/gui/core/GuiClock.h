#pragma once
// Time as the framework's timers see it. The program runs on the monotonic clock; tests step a clock
// of their own, so that a timer sequence is exact and nothing sleeps.

#include <chrono>
#include <cstdint>

class IGuiClock
{
public:
    virtual ~IGuiClock() = default;
    virtual int64_t NowMs() const = 0;
};

class SteadyGuiClock final : public IGuiClock
{
public:
    int64_t NowMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

class SteppedGuiClock final : public IGuiClock
{
public:
    int64_t NowMs() const override { return m_Now; }
    void Advance(int64_t ms) { m_Now += ms; }

private:
    int64_t m_Now = 0;
};
