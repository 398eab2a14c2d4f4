#pragma once
// What the ancillary-data code knows about each data identifier (DID): ordinary packets, packets
// marked for deletion, and the embedded-audio data and control packets of SMPTE ST 272 (SD) and
// ST 299 (HD, 3G) with the audio group and channels they carry. One table serves both families:
// their identifiers do not collide. Built on first use (thread-safe) and read-only afterwards, so readers need no lock.

#include <array>

// DID types.
inline constexpr int MX_ANC_DID_ORDINARY = 0;
inline constexpr int MX_ANC_DID_DELETED = 1;             // DID 0x80: packet marked for deletion
inline constexpr int MX_ANC_DID_AUDIO_GROUP_NONE = 2;    // an audio-group record before it is filled
inline constexpr int MX_ANC_DID_SD_AUDIO = 3;            // SMPTE ST 272 audio data
inline constexpr int MX_ANC_DID_HD_AUDIO = 4;            // SMPTE ST 299 audio data
inline constexpr int MX_ANC_DID_AUDIO_CONTROL_NONE = 5;  // an audio-control record before it is filled
inline constexpr int MX_ANC_DID_SD_AUDIO_CONTROL = 6;    // SMPTE ST 272 audio control
inline constexpr int MX_ANC_DID_HD_AUDIO_CONTROL = 7;    // SMPTE ST 299 audio control

class MxAncDidInfo
{
public:
    constexpr explicit MxAncDidInfo(int did = 0, int type = MX_ANC_DID_ORDINARY) : m_Did(did), m_Type(type) {}
    virtual ~MxAncDidInfo() = default;

    bool IsAudio() const { return m_Type == MX_ANC_DID_SD_AUDIO || m_Type == MX_ANC_DID_HD_AUDIO || IsAudioControl(); }
    bool IsAudioControl() const
    {
        return m_Type == MX_ANC_DID_SD_AUDIO_CONTROL || m_Type == MX_ANC_DID_HD_AUDIO_CONTROL;
    }

    int m_Did;
    int m_Type;
};

// The group (0-7) and channels (0-31) of an audio data or control identifier.
class MxAncDidInfoAudio : public MxAncDidInfo
{
public:
    constexpr MxAncDidInfoAudio(int did, int type, int group, int firstChannel, int lastChannel)
        : MxAncDidInfo(did, type), m_Group(group), m_FirstChannel(firstChannel), m_LastChannel(lastChannel)
    {
    }

    int m_Group;
    int m_FirstChannel;
    int m_LastChannel;
};

class MxAncDidInfoAudioGroup : public MxAncDidInfoAudio
{
public:
    constexpr MxAncDidInfoAudioGroup(int did = 0, int type = MX_ANC_DID_AUDIO_GROUP_NONE, int group = 0, int first = 0,
                           int last = 0)
        : MxAncDidInfoAudio(did, type, group, first, last)
    {
    }
};

class MxAncDidInfoAudioControl : public MxAncDidInfoAudio
{
public:
    constexpr MxAncDidInfoAudioControl(int did = 0, int type = MX_ANC_DID_AUDIO_CONTROL_NONE, int group = 0, int first = 0,
                             int last = 0)
        : MxAncDidInfoAudio(did, type, group, first, last)
    {
    }
};

// The audio identifiers, indexed by group: the data and control DIDs of group n are entry n. They
// are constant-initialised, so code that runs before main (a simulated card made at load) finds them.
extern const std::array<MxAncDidInfoAudioGroup, 4> MxAncAudioGroupDidsSd;
extern const std::array<MxAncDidInfoAudioGroup, 8> MxAncAudioGroupDidsHd;
extern const std::array<MxAncDidInfoAudioControl, 4> MxAncAudioControlDidsSd;
extern const std::array<MxAncDidInfoAudioControl, 8> MxAncAudioControlDidsHd;

class MxAncDidInfoTable
{
public:
    // The process-wide table.
    static const MxAncDidInfoTable& Get();

    // The record of a DID (only its low 8 bits count).
    const MxAncDidInfo& operator[](int did) const { return *m_Entries[static_cast<unsigned>(did) & 0xFFu]; }
    // The audio record of a DID, null for a DID that carries no audio.
    const MxAncDidInfoAudio* Audio(int did) const
    {
        const MxAncDidInfo& e = (*this)[did];
        return e.IsAudio() ? static_cast<const MxAncDidInfoAudio*>(&e) : nullptr;
    }

    MxAncDidInfoTable();
    ~MxAncDidInfoTable();
    MxAncDidInfoTable(const MxAncDidInfoTable&) = delete;
    MxAncDidInfoTable& operator=(const MxAncDidInfoTable&) = delete;

private:
    std::array<MxAncDidInfo*, 256> m_Entries{};
};

// The data (control) DID record of group n for a family: SD for frames of 625 lines or fewer.
const MxAncDidInfoAudioGroup* MxAncAudioDataDid(bool sd, int group);
const MxAncDidInfoAudioControl* MxAncAudioControlDid(bool sd, int group);
