#pragma once
// The instance's thin event wrapper over the OS layer's unnamed event.

#include <cstdint>
#include <memory>

#include "os/IXpEvent.h"

namespace MxExamples
{

class IMxEvent
{
public:
    virtual ~IMxEvent() = default;
    // False when an event exists already or it cannot be made.
    virtual bool Create(bool manualReset) = 0;
    virtual bool Set() = 0;
    virtual bool Reset() = 0;
    // True when signalled.
    virtual bool Wait() = 0;
    virtual bool WaitTimeout(uint32_t ms) = 0;
    virtual void Close() = 0;
};

class MxEventPosix final : public IMxEvent
{
public:
    MxEventPosix() = default;
    ~MxEventPosix() override;
    MxEventPosix(const MxEventPosix&) = delete;
    MxEventPosix& operator=(const MxEventPosix&) = delete;

    bool Create(bool manualReset) override;
    bool Set() override;
    bool Reset() override;
    bool Wait() override;
    bool WaitTimeout(uint32_t ms) override;
    void Close() override;

private:
    std::unique_ptr<IXpEvent> m_Event;
};

} // namespace MxExamples
