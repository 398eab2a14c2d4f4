#pragma once
// The engines' side of a Matrix frame: frame number, row, the SDI geometry of the frame's standard,
// the reference-counted data parts that own its memory, and the collection it belongs to (whose
// reference count all frames of one frame time share).
//
// The three ANC operations of the public frame are implemented here once for both engines: they
// check their arguments against the row configuration and the geometry and then work on the link's
// packet table in the common data part.

#include <cstdint>
#include <vector>

#include <kvapi/KvMxFrame.h>

#include "video/MxVidStdPropsSdi.h"

class IMxFrameCollection;
class MxCommonData;
class MxDecData;
class MxEncData;
class MxFrameData;
class KvMxRowConfig;

class IMxFrame : public KvMxFrame
{
public:
    // The frame of row `row` for the given standard; m_VidStd is the standard (-1 when none).
    IMxFrame(IMxFrameCollection* owner, int row, const MxVidStdPropsSdi& props);
    IMxFrame(IMxFrameCollection* owner, int row, int vidStd, int linkStd);
    ~IMxFrame() override;

    KVAPI_RESULT AncAddPacket(const KvMxAncPacket& packet, int kind, int stream, int link) override;
    KVAPI_RESULT AncDelPacket(int did, int sdid, int firstLine, int numLines, int kind, int stream, int mode,
                              int link) override;
    KVAPI_RESULT AncGetPacket(int did, int sdid, KvMxAncPacket* packets, int& count, int kinds, int stream,
                              int link, int firstLine, int numLines) override;

    // Forwarded to the owning collection; the frame has no count of its own.
    virtual int AddRef();
    // Prepares the frame for its next frame time (data parts, present flags, line data).
    virtual void Reset() = 0;
    // 1-based position of the frame in the 48 kHz audio cadence.
    virtual int GetAudioCadencePos() const = 0;
    // Status with every section absent.
    virtual void SetStatusNoData(int status);
    // Status with the sections the row configuration enables.
    virtual void SetStatusWithData(int status);
    // True when that was the collection's last reference.
    virtual bool Release();
    virtual int GetRefCount() const;

    // Frame memory from the owning collection; null without one.
    uint8_t* AllocBuffer(int size, int alignment);

    // Takes one reference on the row configuration (dropping any earlier one).
    void SetRowConfig(MxRowConfig* config);
    // The row configuration's settings, null without one.
    const KvMxRowConfig* Config() const;
    // Appends a data part the frame holds a reference to (built once per collection).
    void AddDataPart(MxFrameData* part);
    const std::vector<MxFrameData*>& GetDataParts() const { return m_DataParts; }

    uint8_t m_Flag = 0; // in-callback mark, cleared by every reset
    int64_t m_FrameNumber = -1;
    int m_Row;
    bool m_Built = false;
    MxVidStdPropsSdi m_Props;
    MxCommonData* m_pCommon = nullptr;
    MxDecData* m_pDec = nullptr;
    MxEncData* m_pEnc = nullptr;
    IMxFrameCollection* m_pOwner;

protected:
    // The reset steps both engines share after their data parts: present flags from the status and
    // the row, line data and teletext cleared, the callback mark and the raw value.
    void ResetSections();
    // The packet-table link of an ANC call: -1 is link 0 where allowed; -1 for an invalid link.
    int CheckLink(int link, bool minusOneOnlySingle) const;
    bool IsStreamAccepted(int stream) const;

    std::vector<MxFrameData*> m_DataParts;
};

// The frame of the engine for hardware without frame memory.
class MxFrame : public IMxFrame
{
public:
    using IMxFrame::IMxFrame;

    void Reset() override;
    int GetAudioCadencePos() const override;

    int m_PreFilled = 0; // 1 for frames of pre-filled collections
};
