#pragma once
// The memory of a Matrix frame is organised in three reference-counted data parts, built once per
// frame from its row configuration: the common part (packet tables, ANC word memory, audio buffers),
// the decode part and the encode part (the engine's data buffers for raw SDI, video, HANC and VANC).

#include <kvapi/KvMxRowConfig.h>
#include <kvapi/KvapiResult.h>

#include "frame/MxAncToc.h"
#include "frame/MxRefCountObject.h"

class IMxFrame;
class KvMxFramePieceProps;
class MxFramePropsSdi;
class MxDataBufAnc;
class MxDataBufAudio;
class MxDataBufRawSdi;
class MxDataBufVideo;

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

// The engine's data buffers of one direction of a frame. Each buffer is held by one reference; null
// when the row does not need it.
class MxSectionData : public MxFrameData
{
public:
    ~MxSectionData() override;
    void Reset() override {}

    MxDataBufVideo* m_pVideo[2] = {};     // field 1, field 2
    MxDataBufAnc* m_pHanc[4] = {};        // index = link
    MxDataBufAnc* m_pVanc[4] = {};
    MxDataBufRawSdi* m_pRaw = nullptr;
    MxDataBufVideo* m_pLineData625[2] = {}; // one-line buffers of the 625-line line data (WSS)
    MxDataBufVideo* m_pLineData525[2] = {}; // one-line buffers of the 525-line line data (line 21)

protected:
    explicit MxSectionData(IMxFrame* owner) : MxFrameData(owner) {}
    // withStorage false: laid out only, the action that fills the buffer gives it storage (or a view).
    KVAPI_RESULT BuildRaw(IMxFrame& frame, const KvMxRowConfig& config, bool withStorage = true);
    KVAPI_RESULT BuildVideoField(IMxFrame& frame, const KvMxRowConfig& config, int field, bool withStorage = true);
    KVAPI_RESULT BuildAncBuffers(IMxFrame& frame, MxDataBufAnc* (&bufs)[4], const KvMxFramePieceProps& piece,
                                 bool hanc);
    // The one-line pair of the standard's line data (WSS on active line 1, line 21 on active line 2)
    // in the pixel format, each with storage.
    KVAPI_RESULT BuildLineData(IMxFrame& frame, int pixelFormat, bool line21);
};

// Receive side: the whole HANC and VANC areas of every link, the selected raw lines and video fields.
class MxDecData : public MxSectionData
{
public:
    explicit MxDecData(IMxFrame* owner) : MxSectionData(owner) {}
    KVAPI_RESULT Build(IMxFrame& frame, const KvMxRowConfig& config) override;
};

// Transmit side: one-line HANC and VANC buffers per link that the builder fills line by line; the
// raw and video buffers are shared with the decode part where it has them.
class MxEncData : public MxSectionData
{
public:
    explicit MxEncData(IMxFrame* owner) : MxSectionData(owner) {}
    KVAPI_RESULT Build(IMxFrame& frame, const KvMxRowConfig& config) override;
};

// Pixel format of the ancillary areas: 16-bit UYVY for SD, two-plane 16-bit 4:2:2 (luma, chroma) for HD.
int MxAncPixelFormat(const MxFramePropsSdi& props);
