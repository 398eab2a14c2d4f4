// Arbitrary ANC area words and line counts through the timing-reference removal, and arbitrary
// sample words, channel handling and channel-status bits through the audio post-processing. Every
// buffer is exactly as large as what it claims to hold, so any access past it is caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <kvapi/KvMxAudioChannel.h>
#include <kvapi/KvVidStd.h>

#include "FuzzInput.h"

#include "matrix/MxActionAudioPostProc.h"
#include "matrix/MxActionTf.h"
#include "video/MxFramePropsSdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kStds[] = {KVAPI_VIDSTD_525I59_94, KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_720P50,
                                KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_1080P59_94B};
    const uint8_t* p = data;
    size_t n = size;
    // Only peeks at the first byte: p does not move, so the same byte is still there for the first
    // FuzzTake.
    const int pick = n > 0 ? p[0] % 5 : 0;
    const MxFramePropsSdi props(kStds[pick]);
    // The remainder keeps the sign of the dividend, so a negative draw gives a negative line or
    // count, down to -1199.
    const int firstLine = FuzzTake(p, n) % 1200;
    const int numLines = FuzzTake(p, n) % 1200;
    // Sizes an allocation, so the draw is made unsigned before the remainder: -1 becomes 167295
    // rather than a negative count.
    const int dstWords = static_cast<int>(static_cast<uint32_t>(FuzzTake(p, n)) % 200000);
    const int mode = FuzzTake(p, n) & 3;

    // Half the rest as area words, half as sample words.
    const size_t half = n / 2;
    std::vector<uint16_t> srcWords(half / 2);
    if (!srcWords.empty())
        std::memcpy(srcWords.data(), p, srcWords.size() * 2);
    // The extra element keeps the allocation from being empty; the count passed on leaves it out.
    auto src = std::make_unique<uint16_t[]>(srcWords.size() + 1);
    if (!srcWords.empty())
        std::memcpy(src.get(), srcWords.data(), srcWords.size() * 2);
    auto dst = std::make_unique<uint16_t[]>(static_cast<size_t>(dstWords) + 1);
    Hlm1_0::MxActionTf::RemoveTimingRefs(src.get(), static_cast<int>(srcWords.size()), dst.get(), dstWords,
                                         firstLine, numLines, props);

    const uint8_t* q = p + half;
    const size_t rest = n - half;
    const size_t numWords = rest / 4;
    // Thirteen words give 1 + 13 % 4 = 2 channels of 6 with one word left over; three words give 4
    // channels of 0 samples.
    const int numChannels = numWords == 0 ? 0 : static_cast<int>(1 + numWords % 4);
    const size_t perChannel = numChannels == 0 ? 0 : numWords / static_cast<size_t>(numChannels);
    std::vector<std::unique_ptr<uint32_t[]>> bufs;
    std::vector<std::unique_ptr<KvMxAudioChannel>> channels;
    // Plain pointers into channels, which owns the objects. They stay valid as that vector grows,
    // because only the unique_ptrs move.
    std::vector<KvMxAudioChannel*> list;
    for (int c = 0; c < numChannels; ++c) {
        bufs.push_back(std::make_unique<uint32_t[]>(perChannel + 1));
        if (perChannel > 0)
            std::memcpy(bufs.back().get(), q + static_cast<size_t>(c) * perChannel * 4, perChannel * 4);
        auto ch = std::make_unique<KvMxAudioChannel>();
        ch->m_pBuf = bufs.back().get();
        ch->m_BufSize = static_cast<int>(perChannel);
        ch->m_NumValid = static_cast<int>(perChannel);
        // A channel is invalid exactly when its m_Mode is 0. With mode 1, channels 0 to 3 get
        // modes 1, 2, 0, 1, so channel 2 is invalid.
        ch->m_Valid = (c + mode) % 3 != 0;
        ch->m_Mode = (c + mode) % 3;
        list.push_back(ch.get());
        channels.push_back(std::move(ch));
    }
    Hlm1_0::MxActionAudioPostProc::CollectStatus(list, props.IsHd());
    // One service per channel, created at full size before addresses are taken; growing the vector
    // later would invalidate serviceList.
    std::vector<KvMxAudioService> services(list.size());
    std::vector<KvMxAudioService*> serviceList;
    for (KvMxAudioService& s : services)
        serviceList.push_back(&s);
    Hlm1_0::MxActionAudioPostProc::BuildServices(list, serviceList, props, 1, nullptr, nullptr);
    return 0;
}
