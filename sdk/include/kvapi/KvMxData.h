#pragma once
// What every Matrix frame callback receives: the frame number, the processing phase and one entry
// per row with the row's current frame and the earlier frames the engine still holds.

#include <cstdint>
#include <vector>

#include "KvFixedVector.h"

class KvMxFrame;

struct KvMxRowData
{
    KvMxFrame* m_CurFrame = nullptr;   // the row's frame of this callback (owned by the engine)
    std::vector<KvMxFrame*> m_Hist;    // earlier frames, most recent first (at most m_NumFrames - 1)
};

class KvMxData
{
public:
    KvMxData() = default;
    virtual ~KvMxData() = default;

    int64_t m_Frame = 0;    // frame number of this callback's frames
    int m_Phase = 0;        // processing phase that runs the callback
    int m_NumSkipped = 0;   // frame periods without a callback since the previous one
    KvFixedVector<KvMxRowData> m_Rows; // row 0 .. highest attached row

    // The row's current frame, null for a row outside the vector or without a frame.
    KvMxFrame* Frame(int row) const
    {
        const KvMxRowData* r = m_Rows.Get(row);
        return r ? r->m_CurFrame : nullptr;
    }
};

// Frame callback: called once per frame time with the phase's data and the registered context.
using KvMxFrameCallback = void (*)(KvMxData* data, void* context);
