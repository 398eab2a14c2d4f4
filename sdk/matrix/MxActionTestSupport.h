#pragma once
// Pieces the engine-action tests share: a holder that gives up its reference-counted object at the
// end of a scope, and a frame that hands its ANC actions the tests' parse and build contexts.

#include "frame/IMxFrame.h"
#include "frame/MxFrameTestSupport.h"
#include "matrix/IMxAncContexts.h"

template <typename T>
struct MxHeld {
    T* p;
    explicit MxHeld(T* t) : p(t) {}
    ~MxHeld() { p->Release(); }
    MxHeld(const MxHeld&) = delete;
    MxHeld& operator=(const MxHeld&) = delete;
    T* operator->() const { return p; }
    T* get() const { return p; }
};

struct MxContextFrame : MxFrame, Hlm1_0::IMxAncContexts {
    using MxFrame::MxFrame;
    MxAncParseContext* GetParseContext(int link) override { return link == 0 ? m_pParse : nullptr; }
    MxAncBuildContext* GetBuildContext(int link) override { return link == 0 ? m_pBuild : nullptr; }
    MxAncParseContext* m_pParse = nullptr;
    MxAncBuildContext* m_pBuild = nullptr;
};

using MxContextTestFrame = MxTestFrameOf<MxContextFrame>;
