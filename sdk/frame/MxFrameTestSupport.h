#pragma once
// Test-only frame collection: hands out aligned heap blocks and keeps the frames' shared count, so
// frames and data buffers can be built without the engines' pools.

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/IMxFrameCollection.h"

class MxTestCollection : public IMxFrameCollection
{
public:
    uint8_t* AllocBuffer(int size, int alignment) override
    {
        if (size < 1 || alignment < 1 || m_Fail)
            return nullptr;
        auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(size) + static_cast<size_t>(alignment));
        const uintptr_t base = reinterpret_cast<uintptr_t>(block.get());
        const uintptr_t aligned = (base + alignment - 1) / alignment * alignment;
        m_Blocks.push_back(std::move(block));
        ++m_NumAllocs;
        m_LastSize = size;
        m_LastAlignment = alignment;
        return reinterpret_cast<uint8_t*>(aligned);
    }
    int AddRef() override { return ++m_Count; }
    int Activate(int64_t, int) override { return m_Count; }
    bool Release() override { return --m_Count == 0; }
    int GetRefCount() const override { return m_Count; }

    bool m_Fail = false; // give no memory
    int m_Count = 1;
    int m_NumAllocs = 0;
    int m_LastSize = 0;
    int m_LastAlignment = 0;

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_Blocks;
};

#include "frame/MxRowConfig.h"
#include "frame/IMxFrame.h"
#include "frame/MxFrameData.h"

// One frame of row 0 built as a frame collection builds it: the row configuration resolved against
// the standard, then the common, decode and encode parts, then reset for a frame time with data.
// Frame is MxFrame or a test's own subclass of it.
template <typename Frame = MxFrame>
struct MxTestFrameOf
{
    MxTestCollection coll;
    std::unique_ptr<Frame> frame;
    KVAPI_RESULT build = KVAPI_OK;

    MxTestFrameOf(int vidStd, int linkStd, const KvMxRowConfig& config)
    {
        frame = std::make_unique<Frame>(&coll, 0, vidStd, linkStd);
        MxRowConfig* rc = MxRowConfig::Create(config);
        rc->Resolve(frame->m_Props);
        frame->SetRowConfig(rc);
        rc->Release();
        auto* common = new MxCommonData(frame.get());
        frame->AddDataPart(common);
        frame->m_pCommon = common;
        build = common->Build(*frame, *frame->Config());
        if (build == KVAPI_OK)
        {
            auto* dec = new MxDecData(frame.get());
            frame->AddDataPart(dec);
            frame->m_pDec = dec;
            build = dec->Build(*frame, *frame->Config());
        }
        if (build == KVAPI_OK)
        {
            auto* enc = new MxEncData(frame.get());
            frame->AddDataPart(enc);
            frame->m_pEnc = enc;
            build = enc->Build(*frame, *frame->Config());
        }
        frame->m_Built = true;
        frame->SetStatusWithData(0);
        frame->Reset();
    }
    Frame* operator->() { return frame.get(); }
};

using MxTestFrame = MxTestFrameOf<>;
