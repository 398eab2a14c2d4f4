#pragma once
// The instance's thin lock wrapper: a re-entrant critical section of the OS layer with an
// initialised flag, so that every user can test for a lock that could not be made.

#include <memory>

#include "os/IXpCritSec.h"

namespace MxExamples
{

class IMxCritSec
{
public:
    virtual ~IMxCritSec() = default;
    // Initialises once; answers whether the lock is usable.
    virtual bool Init() = 0;
    virtual bool Lock() = 0;
    virtual bool Unlock() = 0;
    virtual void Close() = 0;
};

class MxCritSecPosix final : public IMxCritSec
{
public:
    MxCritSecPosix();
    // Over a lock owned elsewhere (the analysis pool's queue lock): Close only clears the flag.
    explicit MxCritSecPosix(IXpCritSec* borrowed);
    ~MxCritSecPosix() override;
    MxCritSecPosix(const MxCritSecPosix&) = delete;
    MxCritSecPosix& operator=(const MxCritSecPosix&) = delete;

    bool Init() override;
    bool Lock() override;
    bool Unlock() override;
    void Close() override;

    bool Initialised() const { return m_Initialised; }
    IXpCritSec* Native() const { return m_pLock; }

private:
    std::unique_ptr<IXpCritSec> m_Own;
    IXpCritSec* m_pLock = nullptr;
    bool m_Initialised = false;
};

} // namespace MxExamples
