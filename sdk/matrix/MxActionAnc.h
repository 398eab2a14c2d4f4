#pragma once
// The ANC actions: the decode of a received HANC or VANC area into the frame's packet table, audio
// channels and services, and the encode of an area to transmit from them.

#include <memory>

#include "matrix/MxAction.h"

class MxAncBuilder;
class MxAncParser;

namespace Hlm1_0 {

class MxActionAncDec : public MxAction
{
public:
    // The parser for the frame's standard (SD or HD).
    explicit MxActionAncDec(IMxFrame* frame);
    ~MxActionAncDec() override;

    // Always KVAPI_OK: a parse failure is logged and kept as the result, the frame goes on without
    // its audio and ANC sections.
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;
    bool HasParser() const { return m_pParser != nullptr; }

private:
    IMxFrame* m_pFrame;
    std::unique_ptr<MxAncParser> m_pParser;
};

class MxActionAncEnc : public MxAction
{
public:
    explicit MxActionAncEnc(IMxFrame* frame);
    ~MxActionAncEnc() override;

    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;
    bool HasBuilder() const { return m_pBuilder != nullptr; }

private:
    IMxFrame* m_pFrame;
    std::unique_ptr<MxAncBuilder> m_pBuilder;
};

// The link of an action's ANC buffer: its link index, -1 taken as link 0.
int MxActionLinkOf(const MxDataBuf* buffer);

} // namespace Hlm1_0
