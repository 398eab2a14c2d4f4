#pragma once
// The instance's thin thread wrapper: one named thread running a function with one argument.
// Joins wait in bounded steps and say once when a thread is slow to end; nothing is freed under a
// running thread.

#include <functional>
#include <memory>
#include <string>

#include "os/IXpThread.h"

namespace MxExamples
{

using MxThreadFunc = int (*)(void* argument);

class IMxThread
{
public:
    virtual ~IMxThread() = default;
    // False when the function is null, a thread exists or it cannot be made.
    virtual bool Start(MxThreadFunc function, void* argument) = 0;
    // 0 lowest .. 4 highest.
    virtual bool SetPriority(int level) = 0;
    virtual void WaitFinished() = 0;
    virtual void Close() = 0;
};

class MxThreadPosix final : public IMxThread
{
public:
    using SlowJoinFn = std::function<void(const std::string& name)>;

    explicit MxThreadPosix(std::string name);
    ~MxThreadPosix() override;
    MxThreadPosix(const MxThreadPosix&) = delete;
    MxThreadPosix& operator=(const MxThreadPosix&) = delete;

    bool Start(MxThreadFunc function, void* argument) override;
    bool SetPriority(int level) override;
    void WaitFinished() override;
    void Close() override;

    const std::string& Name() const { return m_Name; }
    // Told once per join when the thread has not ended after the join's first 2 s.
    void SetSlowJoinReport(SlowJoinFn report) { m_SlowJoin = std::move(report); }

    static constexpr unsigned kJoinStepMs = 2000;

private:
    static void Trampoline(void* self);

    std::string m_Name;
    std::unique_ptr<IXpThread> m_Thread;
    MxThreadFunc m_Function = nullptr;
    void* m_Argument = nullptr;
    bool m_Started = false;
    SlowJoinFn m_SlowJoin;
};

} // namespace MxExamples
