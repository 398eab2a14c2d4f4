#pragma once
// The decode actions of the picture-borne line data of a received standard-definition frame: each
// reads the one-line 8-bit luma buffer a transform filled from the field's first lines and fills the
// frame's record of that field.

#include "matrix/MxAction.h"

struct MxLine21Data;
struct MxWssData;

namespace Hlm1_0 {

class MxActionLine21Dec : public MxAction
{
public:
    // Fills `record` (the frame's record of the field the buffer serves).
    explicit MxActionLine21Dec(MxLine21Data* record) : MxAction(MX_ACTION_LINE21_DEC), m_pRecord(record) {}
    // KVAPI_OK always; the result says KVAPI_E_INVALID_BUF without a line or its prerequisites.
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;

private:
    MxLine21Data* m_pRecord;
};

class MxActionWssDec : public MxAction
{
public:
    explicit MxActionWssDec(MxWssData* record) : MxAction(MX_ACTION_WSS_DEC), m_pRecord(record) {}
    // As the line-21 decode; a frame of any standard but 625i50 gives KVAPI_E_NOT_SUPPORTED as the
    // result and leaves the record alone.
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;

private:
    MxWssData* m_pRecord;
};

} // namespace Hlm1_0
