#pragma once
// The memory of a Matrix frame is organised in three reference-counted data parts, built once per
// frame from its row configuration: the common part (packet tables, ANC word memory, audio buffers),
// the decode part and the encode part (the engine's data buffers for raw SDI, video, HANC and VANC).

#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvapiResult.h>

#include "frame/MxAncToc.h"
#include "frame/MxRefCountObject.h"

class IMxFrame;
class MxDataBufAudio;

class MxFrameData : public MxRefCountObject
{
public:
    // Prepares the part for the frame's next frame time.
    virtual void Reset() = 0;
    // Creates the part's buffers for the frame and its resolved row configuration and takes their
    // memory from the frame's collection; the first failure is returned.
    virtual KVAPI_RESULT Build(IMxFrame& frame, const KvMxRowConfig& config) = 0;

protected:
    explicit MxFrameData(IMxFrame* owner) : m_pOwner(owner) {}

    IMxFrame* m_pOwner;
};

class MxCommonData : public MxFrameData
{
public:
    explicit MxCommonData(IMxFrame* owner) : MxFrameData(owner) {}
    ~MxCommonData() override;

    // Empties the packet tables and the word memory and readies every audio channel and service
    // record for the frame's place in the audio cadence.
    void Reset() override;
    // One audio buffer per channel of every link (memory for the channels that are extracted or in
    // packet mode 0); ANC word memory when the row lets the application edit packets.
    KVAPI_RESULT Build(IMxFrame& frame, const KvMxRowConfig& config) override;

    MxAncToc m_AncToc[4]; // one per link
    std::vector<MxDataBufAudio*> m_AudioBufs;
    MxAncWordMemory m_AncWords;
};
