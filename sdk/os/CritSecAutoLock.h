#pragma once
// Scoped locks over an IXpCritSec: enter on construction, leave on destruction when still held.
// The critical section must outlive the lock. CritSecAutoLock serves the SDK core, XpCritSecAutoLock
// the Matrix engines and their logger; they behave the same.

#include "os/IXpCritSec.h"

class CritSecAutoLock {
public:
    explicit CritSecAutoLock(IXpCritSec* critSec) : m_pCritSec(critSec)
    {
        m_Locked = m_pCritSec != nullptr && KvapiSucceeded(m_pCritSec->Lock());
    }
    virtual ~CritSecAutoLock()
    {
        if (m_Locked) {
            m_pCritSec->Unlock();
            m_Locked = false;
        }
    }
    CritSecAutoLock(const CritSecAutoLock&) = delete;
    CritSecAutoLock& operator=(const CritSecAutoLock&) = delete;

    bool IsLocked() const { return m_Locked; }

private:
    IXpCritSec* m_pCritSec;
    bool m_Locked = false;
};

class XpCritSecAutoLock : public CritSecAutoLock {
public:
    explicit XpCritSecAutoLock(IXpCritSec* critSec) : CritSecAutoLock(critSec) {}
};
