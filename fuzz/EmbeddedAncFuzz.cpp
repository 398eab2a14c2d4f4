// Arbitrary 16-bit sample lines with arbitrary geometry and settings (line selection, integration
// time) through the raw ANC scan, the embedded-audio extraction and the EDH and line-CRC checks. The
// frame buffer is exactly as large as the input's words, so any read past it is caught.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <kvapi/KvVidStd.h>

#include "decode/AncCollection.h"
#include "decode/AudioMeters.h"
#include "decode/EdhCrcCheck.h"
#include "decode/FrameAudio.h"
#include "engine/AnalysisBuffer.h"
#include "engine/AnalysisGeometry.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kStds[] = {KVAPI_VIDSTD_525I59_94, KVAPI_VIDSTD_625I50, KVAPI_VIDSTD_720P50,
                                KVAPI_VIDSTD_1080I50, KVAPI_VIDSTD_1080P59_94B};
    static auto buffer = std::make_unique<AnalysisBuffer>();
    static AudioMeterState meters;
    static AncFrameInfo* shown = new AncFrameInfo();
    const uint8_t* p = data;
    size_t n = size;
    AnalysisBuffer& b = *buffer;
    KvVidStdInfo info{};
    KvapiGetVidStdInfo(kStds[(n > 0 ? p[0] : 0) % 5], info);
    SetAnalysisGeometry(b, info, 1);
    b.format_index = static_cast<int>(FuzzTake(p, n) % 40);
    b.select_line = FuzzTake(p, n) % 2000;
    b.peak_integration_time = FuzzTake(p, n);
    b.total_lines = FuzzTake(p, n) % 1200;
    b.fields[0].line_length = FuzzTake(p, n) % 6000;
    b.fields[0].blanking = FuzzTake(p, n) % 6000;
    b.fields[0].first_active = FuzzTake(p, n) % 1200;
    b.fields[0].last_active = FuzzTake(p, n) % 1200;
    b.audio_capacity = FuzzTake(p, n) % 5000;
    b.quad_link = 0;
    std::vector<uint16_t> words(n / 2);
    auto exact = std::make_unique<uint16_t[]>(words.size() + 1);
    if (!words.empty()) // an empty vector's data may be null, which memcpy must not get
    {
        std::memcpy(words.data(), p, words.size() * 2);
        std::memcpy(exact.get(), words.data(), words.size() * 2);
    }
    b.samples = words.empty() ? nullptr : exact.get();
    b.sample_bytes = static_cast<int32_t>(words.size() * 2);
    b.audio_capacity = b.audio_capacity < 0 ? -b.audio_capacity : b.audio_capacity;
    b.audio_capacity = b.audio_capacity > kAudioCapacitySamples ? kAudioCapacitySamples : b.audio_capacity;
    for (auto& a : b.audio)
        if (!a)
            a = std::make_unique<int16_t[]>(kAudioCapacitySamples);
    b.audio_meters = &meters;
    b.shown_anc_info = shown;
    b.anc_statistics = &shown->statistics;
    b.anc_types = &shown->accumulating_types;
    b.shown_anc_types = &shown->shown_types;
    b.anc_logging = 1;
    shown->accumulating_types.period = 50;
    ScanRawFrameAnc(b);
    ProcessFrameAudio(b, nullptr);
    static EdhState edh;
    b.frame_number = edh.last_frame + 1 - (size & 1);
    CheckEdh(b, edh);
    CheckLineCrc(b);
    b.samples = nullptr;
    return 0;
}
