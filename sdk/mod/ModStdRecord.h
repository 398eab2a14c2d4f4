#pragma once
// The per-standard record a modulation parameter set owns. The set holds any record through this
// base: it copies deeply, says which modulation types it serves and checks itself. A record type
// takes part by specialising ModRecordTraits.

#include <memory>

#include "kvapi/KvapiResult.h"

class ModStdRecordBase
{
public:
    virtual ~ModStdRecordBase() = default;
    virtual std::unique_ptr<ModStdRecordBase> Clone() const = 0;
    virtual bool Serves(int modType) const = 0;
    virtual KVAPI_RESULT Check() const = 0;
};

// Specialised per record: static bool Serves(int modType); static KVAPI_RESULT Check(const R&).
template <class R>
struct ModRecordTraits;

template <class R>
class ModStdRecord final : public ModStdRecordBase
{
public:
    explicit ModStdRecord(const R& rec) : m_Rec(rec) {}
    std::unique_ptr<ModStdRecordBase> Clone() const override { return std::make_unique<ModStdRecord>(m_Rec); }
    bool Serves(int modType) const override { return ModRecordTraits<R>::Serves(modType); }
    KVAPI_RESULT Check() const override { return ModRecordTraits<R>::Check(m_Rec); }

    R m_Rec;
};
