// Same-size pixel transforms on full HD and ultra HD frames, next to memcpy of the source frame's
// bytes and to FFmpeg (v210 codec) or libswscale doing the same conversion. Throughput is reported
// as bytes of the source frame per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "matrix/MxUtility.h"
#include "pixel/MxTransformSameSize.h"

using namespace Hlm1_0;

namespace {

constexpr int kUyvy8 = 0, kUyvy10 = 1, kYuv422P8 = 9, kBgr8 = 14, kV210 = 16;

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

Bytes Alloc(size_t n, uint32_t seed)
{
    Bytes b(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64)));
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i)
        b.get()[i] = static_cast<uint8_t>(rng());
    return b;
}

// A picture of one format: its planes in one allocation each, lines back to back.
struct Picture {
    int format, w, h;
    std::vector<Bytes> planes;
    MxTfPlaneList list;
    size_t bytes = 0;

    Picture(int f, int width, int height) : format(f), w(width), h(height)
    {
        const int n = f == kYuv422P8 ? 3 : 1;
        for (int p = 0; p < n; ++p) {
            const size_t lineBytes = static_cast<size_t>(MxUtility::GetLineNumBytes(f, p, w, -1));
            planes.push_back(Alloc(lineBytes * static_cast<size_t>(h), static_cast<uint32_t>(f * 7 + p)));
            if (f == kV210) // valid words: bits 30-31 clear
                for (size_t k = 3; k < lineBytes * static_cast<size_t>(h); k += 4)
                    planes.back().get()[k] &= 0x3F;
            MxTfPlane pl;
            pl.data = planes.back().get();
            pl.symbols = f == kBgr8 ? 3 * w : f == kYuv422P8 ? (p == 0 ? w : w / 2) : 2 * w;
            pl.lines = h;
            pl.matrix = 2;
            list.push_back(pl);
            bytes += lineBytes * static_cast<size_t>(h);
        }
    }
};

Picture& Frame(int format, int w, int h)
{
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Picture>> frames;
    auto& p = frames[{format, w, h}];
    if (!p)
        p = std::make_unique<Picture>(format, w, h);
    return *p;
}

void Ours(benchmark::State& state, int src, int dst)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Picture &s = Frame(src, w, h), &d = Frame(dst, w, h);
    for (auto _ : state) {
        if (MxTransformSameSize(s.list, src, d.list, dst) != KVAPI_OK)
            state.SkipWithError("conversion refused");
        benchmark::DoNotOptimize(d.planes[0].get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes));
}

void Memcpy(benchmark::State& state, int src)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Picture& s = Frame(src, w, h);
    Bytes d = Alloc(s.bytes, 1);
    for (auto _ : state) {
        size_t off = 0;
        for (const Bytes& p : s.planes) {
            const size_t n = s.bytes / s.planes.size(); // equal split is close enough for a baseline
            std::memcpy(d.get() + off, p.get(), n);
            off += n;
        }
        benchmark::DoNotOptimize(d.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.bytes));
}

// --- Peers ---------------------------------------------------------------------------------------

// A planar 10-bit frame for FFmpeg (values in 4..1019).
struct Planar10 {
    int w, h;
    std::vector<uint16_t> y, cb, cr;
    Planar10(int w_, int h_) : w(w_), h(h_), y(size_t(w_) * h_), cb(size_t(w_ / 2) * h_), cr(size_t(w_ / 2) * h_)
    {
        std::mt19937 rng(3);
        for (auto* v : {&y, &cb, &cr})
            for (uint16_t& s : *v)
                s = static_cast<uint16_t>(4 + rng() % 1016);
    }
    size_t Bytes() const { return 2 * (y.size() + cb.size() + cr.size()); }
};

void FfmpegV210Encode(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Planar10 pic(w, h);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr) {
        state.SkipWithError("no v210 encoder");
        return;
    }
    ctx->width = w, ctx->height = h, ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE, ctx->time_base = {1, 25};
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("v210 encoder did not open");
        avcodec_free_context(&ctx);
        return;
    }
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV422P10LE, f->width = w, f->height = h;
    av_frame_get_buffer(f, 64);
    for (int i = 0; i < h; ++i) {
        std::memcpy(f->data[0] + i * f->linesize[0], &pic.y[size_t(i) * w], 2 * size_t(w));
        std::memcpy(f->data[1] + i * f->linesize[1], &pic.cb[size_t(i) * (w / 2)], size_t(w));
        std::memcpy(f->data[2] + i * f->linesize[2], &pic.cr[size_t(i) * (w / 2)], size_t(w));
    }
    AVPacket* pkt = av_packet_alloc();
    for (auto _ : state) {
        avcodec_send_frame(ctx, f);
        avcodec_receive_packet(ctx, pkt);
        benchmark::DoNotOptimize(pkt->data);
        av_packet_unref(pkt);
    }
    // The source of the same conversion in our terms: the Uyvy10 frame.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * MxUtility::GetLineNumBytes(kUyvy10, 0, w, -1) * h);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
}

void FfmpegV210Decode(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Picture& v = Frame(kV210, w, h);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr || (ctx->width = w, ctx->height = h, avcodec_open2(ctx, codec, nullptr) < 0)) {
        state.SkipWithError("no v210 decoder");
        avcodec_free_context(&ctx);
        return;
    }
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, static_cast<int>(v.bytes));
    std::memcpy(pkt->data, v.planes[0].get(), v.bytes);
    AVFrame* f = av_frame_alloc();
    for (auto _ : state) {
        avcodec_send_packet(ctx, pkt);
        avcodec_receive_frame(ctx, f);
        benchmark::DoNotOptimize(f->data[0]);
        av_frame_unref(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(v.bytes));
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

// libswscale converting a frame of `sf` (planes as FFmpeg lays them out) to `df`.
void Swscale(benchmark::State& state, AVPixelFormat sf, AVPixelFormat df, int sourceFormatForBytes)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    AVFrame* s = av_frame_alloc();
    AVFrame* d = av_frame_alloc();
    s->format = sf, s->width = w, s->height = h;
    d->format = df, d->width = w, d->height = h;
    av_frame_get_buffer(s, 64);
    av_frame_get_buffer(d, 64);
    std::mt19937 rng(4);
    for (int p = 0; p < 4 && s->data[p]; ++p)
        for (int i = 0; i < (p == 0 ? h : h); ++i)
            for (int k = 0; k < s->linesize[p]; ++k)
                s->data[p][i * s->linesize[p] + k] = static_cast<uint8_t>(sf == AV_PIX_FMT_YUV422P10LE && k % 2 ? rng() & 3 : rng());
    SwsContext* ctx = sws_getContext(w, h, sf, w, h, df, SWS_POINT, nullptr, nullptr, nullptr);
    if (ctx == nullptr) {
        state.SkipWithError("libswscale cannot convert this pair");
    } else {
        const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(ctx, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
        for (auto _ : state) {
            sws_scale(ctx, s->data, s->linesize, 0, h, d->data, d->linesize);
            benchmark::DoNotOptimize(d->data[0]);
            benchmark::ClobberMemory();
        }
        sws_freeContext(ctx);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            MxUtility::GetLineNumBytes(sourceFormatForBytes, 0, w, -1) * h);
    av_frame_free(&s);
    av_frame_free(&d);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

// Uyvy10 -> V210
BENCHMARK_CAPTURE(Ours, Uyvy10ToV210, kUyvy10, kV210)->Apply(Sizes);
BENCHMARK_CAPTURE(Memcpy, Uyvy10ToV210, kUyvy10)->Apply(Sizes);
BENCHMARK(FfmpegV210Encode)->Apply(Sizes);
// V210 -> Uyvy10
BENCHMARK_CAPTURE(Ours, V210ToUyvy10, kV210, kUyvy10)->Apply(Sizes);
BENCHMARK_CAPTURE(Memcpy, V210ToUyvy10, kV210)->Apply(Sizes);
BENCHMARK(FfmpegV210Decode)->Apply(Sizes);
// Uyvy10 -> Uyvy8 (peer: 10-bit planar 4:2:2 to 8-bit UYVY)
BENCHMARK_CAPTURE(Ours, Uyvy10ToUyvy8, kUyvy10, kUyvy8)->Apply(Sizes);
BENCHMARK_CAPTURE(Memcpy, Uyvy10ToUyvy8, kUyvy10)->Apply(Sizes);
BENCHMARK_CAPTURE(Swscale, Yuv422p10ToUyvy422, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, kUyvy10)->Apply(Sizes);
// Uyvy8 -> three planes
BENCHMARK_CAPTURE(Ours, Uyvy8ToYuv422P8, kUyvy8, kYuv422P8)->Apply(Sizes);
BENCHMARK_CAPTURE(Memcpy, Uyvy8ToYuv422P8, kUyvy8)->Apply(Sizes);
BENCHMARK_CAPTURE(Swscale, Uyvy422ToYuv422p, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P, kUyvy8)->Apply(Sizes);
// YCbCr -> RGB
BENCHMARK_CAPTURE(Ours, Uyvy8ToBgr8, kUyvy8, kBgr8)->Apply(Sizes);
BENCHMARK_CAPTURE(Memcpy, Uyvy8ToBgr8, kUyvy8)->Apply(Sizes);
BENCHMARK_CAPTURE(Swscale, Uyvy422ToBgr24, AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGR24, kUyvy8)->Apply(Sizes);
BENCHMARK_CAPTURE(Ours, Uyvy10ToBgr8, kUyvy10, kBgr8)->Apply(Sizes);
BENCHMARK_CAPTURE(Swscale, Yuv422p10ToBgr24, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_BGR24, kUyvy10)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
