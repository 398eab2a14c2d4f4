#pragma once
// Reads AES3 channel-status bytes in place (a KvMxAudioChannelStatus stores AES bit 0 of each byte
// as the byte's most significant bit). Holds only a pointer; the status belongs to its channel.

#include <kvapi/KvMxAudioChannel.h>

class MxAudioStatusWordParser
{
public:
    MxAudioStatusWordParser() = default;
    explicit MxAudioStatusWordParser(const KvMxAudioChannelStatus& status) : m_pStatus(&status) {}
    virtual ~MxAudioStatusWordParser() = default;

    void SetStatus(const KvMxAudioChannelStatus& status) { m_pStatus = &status; }
    bool HasStatus() const { return m_pStatus != nullptr; }

    // Sample rate the status indicates: 48000, 44100 or 32000 from byte 0; otherwise from the code in
    // byte 4 (96000, 88200, 24000, 22050, 192000, 176400; -1 for the unusable code; 48000 for the
    // rest). 48000 without a status.
    int GetSampleRate() const;
    // Channel-status bit `index` (0..191) in AES order; false outside the block or without a status.
    // Inline: the builder asks once per embedded sample.
    bool GetBit(int index) const
    {
        if (m_pStatus == nullptr || index < 0 || index >= 192)
            return false;
        return (m_pStatus->m_Bytes[index / 8] >> (7 - index % 8)) & 1;
    }

private:
    const KvMxAudioChannelStatus* m_pStatus = nullptr;
};
