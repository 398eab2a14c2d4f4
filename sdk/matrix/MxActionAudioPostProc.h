#pragma once
// The audio post-processing of a received frame: collects each channel's AES3 channel-status block
// from its sample words, keeps or drops channels by their handling and PCM-ness (shifting the kept
// PCM words to plain samples), and groups the channels into the frame's audio services.

#include <cstdint>
#include <vector>

#include "matrix/MxAction.h"

class KvMxAudioChannel;
class MxAncParseContext;
class MxFramePropsSdi;
struct MxAncAudioGroupState;
class KvMxAudioService;

namespace Hlm1_0 {

class MxActionAudioPostProc : public MxAction
{
public:
    MxActionAudioPostProc() : MxAction(MX_ACTION_AUDIO_POST) {}

    // Always KVAPI_OK; without its prerequisites the frame's audio section is marked absent.
    KVAPI_RESULT Execute(IMxFrame* frame, bool ok) override;

    // Pass 1 over channels in order (null entries are skipped): the channel-status block, then the
    // sample filtering by the channel's handling (m_Mode).
    static void CollectStatus(const std::vector<KvMxAudioChannel*>& channels, bool hd);
    // Where the group state of a channel comes from: its link's parse context, or none.
    using GroupLookup = const MxAncAudioGroupState* (*)(void* ctx, int link, int group);
    // Pass 2: the services of the channels (service i starts at channel i), joining the following
    // channels up to the announced count but never past the last channel.
    static void BuildServices(const std::vector<KvMxAudioChannel*>& channels, std::vector<KvMxAudioService*>& services,
                              const MxFramePropsSdi& props, int fallbackCadencePos, GroupLookup lookup, void* ctx);

private:
    // The frame's channels and services as the passes take them, kept between frames so that a
    // frame's post-processing allocates nothing once the lists have their size.
    std::vector<KvMxAudioChannel*> m_Channels;
    std::vector<KvMxAudioService*> m_Services;
};

} // namespace Hlm1_0
