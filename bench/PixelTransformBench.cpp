// The line transforms' hot slots on full HD and ultra HD frames: every implementation level side by
// side (generic, SSSE3, SSE4.1, AVX2, each made with CreateImplementation; a level the processor
// lacks is skipped), memcpy of the same source bytes, and the peer doing the same work where one
// exists (libswscale, FFmpeg's v210 codec). A peer that does nearby but not the same work says so in
// its name ("nearby_"). Throughput is bytes of the source frame per second; each figure is the
// median of repeated runs.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <kvapi/MxPixelFormat.h>

#include "pixel/MxTransform.h"
#include "video/MxFormatMath.h"

using namespace Hlm1_0;
using F = MxPixelFormat;

namespace {

// Memory from std::aligned_alloc has to go back through std::free. The default deleter of
// unique_ptr would call delete, which does not match that allocator.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

// n random bytes on a 64-byte boundary (xorshift: frames of tens of megabytes are made per run).
Bytes Alloc(size_t n, uint32_t seed)
{
    // Rounds the size up to a multiple of 64, as aligned_alloc expects for this alignment: 100
    // bytes become 163 / 64 * 64 = 128. The 8-byte stores below then also end exactly at the end
    // of the block.
    const size_t rounded = (n + 63) / 64 * 64;
    Bytes b(static_cast<uint8_t*>(std::aligned_alloc(64, rounded)));
    // Xorshift stays at zero forever if it starts there. The seed is 32 bits wide and changes only
    // the low half of the constant, so the high half keeps the state nonzero for every seed. Equal
    // seeds give equal bytes, which gives each implementation level the same input.
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i < rounded; i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(b.get() + i, &x, 8);
    }
    return b;
}

// Planes, each in an allocation of its own with lines back to back.
struct Planes {
    // Owns the sample memory, while `list` holds bare pointers into it. Growing this vector moves
    // only the owners and not the buffers, so pointers already in `list` stay valid. The two must
    // live and die together.
    std::vector<Bytes> store;
    MxTfPlaneList list;
    std::vector<size_t> sizes;
    // Sum of the plane sizes before Alloc rounds them up. The benchmarks multiply this figure of
    // the source by the iteration count to get throughput.
    size_t bytes = 0;

    // `symbols` counts samples per line and not pixels, so callers scale the width themselves.
    // `lineBytes` is passed separately because the sample size depends on the format. The seed
    // mixes the plane's index with its line size, so planes of equal size within one picture still
    // start from different seeds.
    void Add(int symbols, int lines, size_t lineBytes, bool v210 = false)
    {
        const size_t n = lineBytes * static_cast<size_t>(lines);
        store.push_back(Alloc(n, static_cast<uint32_t>(store.size() + 7 * lineBytes)));
        // Byte 3 of each little-endian 32-bit word holds bits 24-31, so the loop starts at 3 and
        // steps by 4. Masking with 0x3F turns 0xFF into 0x3F and leaves the three 10-bit samples
        // below untouched.
        if (v210) // valid words: bits 30-31 clear
            for (size_t k = 3; k < n; k += 4)
                store.back().get()[k] &= 0x3F;
        MxTfPlane p;
        p.data = store.back().get(), p.symbols = symbols, p.lines = lines, p.matrix = 2;
        list.push_back(p);
        sizes.push_back(n);
        bytes += n;
    }
};

size_t LineBytes(F f, int plane, int w)
{
    // Widened to size_t here so that Add multiplies by the line count in that type and not in int.
    return static_cast<size_t>(MxFormatMath::GetLineNumBytes(static_cast<int>(f), plane, w, -1));
}

// A picture of `f`, `w` x `h`.
Planes Picture(F f, int w, int h)
{
    Planes p;
    switch (f) {
    // Three planes of full height, the second and third with half the samples per line: 1920, 960
    // and 960 for a width of 1920.
    case F::Yuv422P8:
    case F::Yuv422P16:
        for (int k = 0; k < 3; ++k)
            p.Add(k == 0 ? w : w / 2, h, LineBytes(f, k, w));
        break;
    // The second plane has as many symbols per line as the first, and as many lines.
    case F::Yuv422P2_8:
        p.Add(w, h, LineBytes(f, 0, w)), p.Add(w, h, LineBytes(f, 1, w));
        break;
    case F::Yuv420P2_8:
        // Only the line count of the second plane is halved, 1080 to 540; its symbols per line
        // stay at `w`.
        p.Add(w, h, LineBytes(f, 0, w)), p.Add(w, h / 2, LineBytes(f, 1, w));
        break;
    case F::Y8:
        p.Add(w, h, LineBytes(f, 0, w));
        break;
    case F::Bgr8:
        // Three symbols per pixel in a single plane, so 1920 pixels make 5760 symbols.
        p.Add(3 * w, h, LineBytes(f, 0, w));
        break;
    // Takes every format not listed above as one packed plane with two symbols per pixel, 3840 for
    // a width of 1920. A format with several planes or another sample count needs a case of its
    // own. Only V210 asks Add to mask its words.
    default:
        p.Add(2 * w, h, LineBytes(f, 0, w), f == F::V210);
        break;
    }
    return p;
}

// The four pieces of a quad-link picture `w` x `h`.
Planes Pieces(F f, int w, int h)
{
    Planes p;
    // Each piece is half the picture's width and height. LineBytes takes pixels, hence w / 2,
    // while Add takes symbols, and two per pixel give `w` again. A 3840 x 2160 picture gives four
    // pieces of 3840 symbols by 1080 lines.
    for (int k = 0; k < 4; ++k)
        p.Add(w, h / 2, LineBytes(f, 0, w / 2));
    return p;
}

// Raw link streams of a quad-link picture: four streams of 2 x (w / 2) x 2 words per line (a
// link's active samples), h / 2 lines; or their interleave.
Planes RawPieces(int bits, int w, int h)
{
    Planes p;
    // Ten-bit words are packed without gaps: for w = 1920, 3840 words take 3840 * 10 / 8 = 4800
    // bytes. Multiplying before dividing keeps the result exact. Any other value of `bits` is laid
    // out as two bytes per word, here 7680 bytes.
    for (int k = 0; k < 4; ++k)
        p.Add(2 * w, h / 2, bits == 10 ? size_t(2 * w) * 10 / 8 : size_t(4 * w));
    return p;
}

// One plane with the words of all four streams on each line, 4 * 2w = 8w, so its total size equals
// that of RawPieces. For w = 1920 at ten bits a line is 19200 bytes, four times 4800.
Planes RawStream(int bits, int w, int h)
{
    Planes p;
    p.Add(8 * w, h / 2, bits == 10 ? size_t(8 * w) * 10 / 8 : size_t(16 * w));
    return p;
}

// The buffers of one run, built before timing starts. Alloc writes random bytes to the destination
// as well, so its pages have already been touched when the timed loop first writes there.
struct Job {
    Planes src, dst;
};

// One transform to measure. `slot` goes into the benchmark's name and pairs the row with its peer,
// but does not choose the code that runs; the call inside `run` does. `make` has to build planes
// of the shape that call expects, so the two change together.
struct Row {
    int slot;
    const char* name;
    std::function<Job(int w, int h)> make;
    std::function<void(MxTransform&, Job&)> run;
};

// For transforms that keep the picture's size and change only its format.
Job Same(F s, F d, int w, int h) { return {Picture(s, w, h), Picture(d, w, h)}; }

const std::vector<Row>& Rows()
{
    using T = MxTransform;
    // Static because main registers closures that hold references to these rows and are called
    // later, when the benchmarks run. A table returned by value would leave those references
    // dangling.
    static const std::vector<Row> rows = {
        {3, "Uyvy10ToYuyv16", [](int w, int h) { return Same(F::Uyvy10, F::Yuyv16, w, h); },
         [](T& t, Job& j) { t.Uyvy10ToYuyv16(j.src.list[0], j.dst.list[0]); }},
        {7, "Uyvy10ToUyvy8", [](int w, int h) { return Same(F::Uyvy10, F::Uyvy8, w, h); },
         [](T& t, Job& j) { t.Uyvy10ToUyvy8(j.src.list[0], j.dst.list[0]); }},
        {8, "Uyvy10ToUyvy16", [](int w, int h) { return Same(F::Uyvy10, F::Uyvy16, w, h); },
         [](T& t, Job& j) { t.Uyvy10ToUyvy16(j.src.list[0], j.dst.list[0]); }},
        {16, "SwapUyvyYuyv8", [](int w, int h) { return Same(F::Uyvy8, F::Yuyv8, w, h); },
         [](T& t, Job& j) { t.SwapUyvyYuyv8(j.src.list[0], j.dst.list[0]); }},
        {19, "Uyvy8ToYuv422P2_8", [](int w, int h) { return Same(F::Uyvy8, F::Yuv422P2_8, w, h); },
         [](T& t, Job& j) { t.Uyvy8ToYuv422P2_8(j.src.list[0], j.dst.list); }},
        {21, "Uyvy8ToYuv420P2_8", [](int w, int h) { return Same(F::Uyvy8, F::Yuv420P2_8, w, h); },
         [](T& t, Job& j) { t.Uyvy8ToYuv420P2_8(j.src.list[0], j.dst.list); }},
        {26, "Uyvy8ToYuv422P8", [](int w, int h) { return Same(F::Uyvy8, F::Yuv422P8, w, h); },
         [](T& t, Job& j) { t.Uyvy8ToYuv422P8(j.src.list[0], j.dst.list); }},
        {28, "Uyvy8ToY8", [](int w, int h) { return Same(F::Uyvy8, F::Y8, w, h); },
         [](T& t, Job& j) { t.Uyvy8ToY8(j.src.list[0], j.dst.list[0]); }},
        {33, "Uyvy8ToBgr8", [](int w, int h) { return Same(F::Uyvy8, F::Bgr8, w, h); },
         [](T& t, Job& j) { t.Uyvy8ToBgr8(j.src.list[0], j.dst.list[0]); }},
        {34, "Uyvy10ToBgr8", [](int w, int h) { return Same(F::Uyvy10, F::Bgr8, w, h); },
         [](T& t, Job& j) { t.Uyvy10ToBgr8(j.src.list[0], j.dst.list[0]); }},
        {37, "Bgr8ToUyvy8", [](int w, int h) { return Same(F::Bgr8, F::Uyvy8, w, h); },
         [](T& t, Job& j) { t.Bgr8ToUyvy8(j.src.list[0], j.dst.list[0]); }},
        {38, "Uyvy10ToV210", [](int w, int h) { return Same(F::Uyvy10, F::V210, w, h); },
         [](T& t, Job& j) { t.Uyvy10ToV210(j.src.list[0], j.dst.list[0]); }},
        {39, "V210ToUyvy10", [](int w, int h) { return Same(F::V210, F::Uyvy10, w, h); },
         [](T& t, Job& j) { t.V210ToUyvy10(j.src.list[0], j.dst.list[0]); }},
        {40, "Scale2Uyvy8", [](int w, int h) { return Job{Picture(F::Uyvy8, w, h), Picture(F::Uyvy8, w / 2, h / 2)}; },
         [](T& t, Job& j) { t.Scale2Uyvy8(j.src.list[0], j.dst.list[0]); }},
        {42, "Scale2Uyvy10", [](int w, int h) { return Job{Picture(F::Uyvy10, w, h), Picture(F::Uyvy10, w / 2, h / 2)}; },
         [](T& t, Job& j) { t.Scale2Uyvy10(j.src.list[0], j.dst.list[0]); }},
        {46, "Combine2siUyvy8", [](int w, int h) { return Job{Pieces(F::Uyvy8, w, h), Picture(F::Uyvy8, w, h)}; },
         [](T& t, Job& j) { t.Combine2siUyvy8(j.src.list, j.dst.list[0]); }},
        {47, "Combine2siUyvy10", [](int w, int h) { return Job{Pieces(F::Uyvy10, w, h), Picture(F::Uyvy10, w, h)}; },
         [](T& t, Job& j) { t.Combine2siUyvy10(j.src.list, j.dst.list[0]); }},
        {48, "Combine2siUyvy10ToUyvy16",
         [](int w, int h) { return Job{Pieces(F::Uyvy10, w, h), Picture(F::Uyvy16, w, h)}; },
         [](T& t, Job& j) { t.Combine2siUyvy10ToUyvy16(j.src.list, j.dst.list[0]); }},
        {55, "CombineSqdUyvy10", [](int w, int h) { return Job{Pieces(F::Uyvy10, w, h), Picture(F::Uyvy10, w, h)}; },
         [](T& t, Job& j) { t.CombineSqdUyvy10(j.src.list, j.dst.list[0]); }},
        {60, "CombineRaw10", [](int w, int h) { return Job{RawPieces(10, w, h), RawStream(10, w, h)}; },
         [](T& t, Job& j) { t.CombineRaw10(j.src.list, j.dst.list[0]); }},
        {61, "CombineRaw16", [](int w, int h) { return Job{RawPieces(16, w, h), RawStream(16, w, h)}; },
         [](T& t, Job& j) { t.CombineRaw16(j.src.list, j.dst.list[0]); }},
        {71, "Split2siUyvy10", [](int w, int h) { return Job{Picture(F::Uyvy10, w, h), Pieces(F::Uyvy10, w, h)}; },
         [](T& t, Job& j) { t.Split2siUyvy10(j.src.list[0], j.dst.list); }},
        {77, "SplitRaw10", [](int w, int h) { return Job{RawStream(10, w, h), RawPieces(10, w, h)}; },
         [](T& t, Job& j) { t.SplitRaw10(j.src.list[0], j.dst.list); }},
        {78, "SplitRaw16", [](int w, int h) { return Job{RawStream(16, w, h), RawPieces(16, w, h)}; },
         [](T& t, Job& j) { t.SplitRaw16(j.src.list[0], j.dst.list); }},
    };
    return rows;
}

void Ours(benchmark::State& state, const Row& row, MxTransformVariant variant)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const MxTransformPtr t = MxTransform::CreateImplementation(variant);
    // The object returned may be of another level than the one requested. Comparing the two keeps
    // one level's figures from being reported under another's name.
    if (t->Variant() != variant) {
        state.SkipWithError("this processor lacks the level");
        return;
    }
    Job job = row.make(w, h);
    for (auto _ : state) {
        row.run(*t, job);
        // The compiler must assume the destination pointer is used and that memory is read after
        // each pass, so it cannot drop the stores as dead.
        benchmark::DoNotOptimize(job.dst.list[0].data);
        benchmark::ClobberMemory();
    }
    // Counts source bytes only, whatever the size of the output. Memcpy and the peers use the same
    // numerator, which makes all figures of a row directly comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(job.src.bytes));
}

void Memcpy(benchmark::State& state, const Row& row)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Job job = row.make(w, h);
    std::vector<Bytes> copies;
    // One target per source plane, made by Alloc so that it has the same alignment as the
    // transforms' buffers and has been written before timing.
    for (size_t n : job.src.sizes)
        copies.push_back(Alloc(n, 1));
    for (auto _ : state) {
        // One iteration copies every plane of the source, matching the byte count reported below.
        for (size_t k = 0; k < copies.size(); ++k)
            std::memcpy(copies[k].get(), job.src.store[k].get(), job.src.sizes[k]);
        benchmark::DoNotOptimize(copies[0].get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(job.src.bytes));
}

// --- Peers ---------------------------------------------------------------------------------------

// FFmpeg's v210 encoder from its planar 10-bit frame (values in 4..1019).
void FfmpegV210Encode(benchmark::State& state, const Row& row)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr) {
        state.SkipWithError("no v210 encoder");
        return;
    }
    // Size, pixel format and time base have to be set before avcodec_open2, which checks them when
    // it opens an encoder.
    ctx->width = w, ctx->height = h, ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE, ctx->time_base = {1, 25};
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("v210 encoder did not open");
        avcodec_free_context(&ctx);
        return;
    }
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV422P10LE, f->width = w, f->height = h;
    // Uses the format, width and height set just above to size the planes, so it has to come after
    // them.
    av_frame_get_buffer(f, 64);
    std::mt19937 rng(3);
    // 4 + rng() % 1016 runs from 4 to 1019. `linesize` counts bytes, so the line offset is added
    // to the byte pointer before the cast to 16-bit samples. Chroma planes get w / 2 samples on
    // each of the `h` lines.
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < h; ++i)
            for (int k = 0; k < (p == 0 ? w : w / 2); ++k)
                reinterpret_cast<uint16_t*>(f->data[p] + i * f->linesize[p])[k] = static_cast<uint16_t>(4 + rng() % 1016);
    AVPacket* pkt = av_packet_alloc();
    for (auto _ : state) {
        avcodec_send_frame(ctx, f);
        avcodec_receive_packet(ctx, pkt);
        benchmark::DoNotOptimize(pkt->data);
        // Releases the packet's data within the iteration, so the handling of output buffers is
        // part of the measured time.
        av_packet_unref(pkt);
    }
    // The row's picture is built here only for its size. The planar frame spends 16 bits on each
    // sample, so counting its own bytes would not compare with the figures of Ours.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.make(w, h).src.bytes));
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
}

void FfmpegV210Decode(benchmark::State& state, const Row& row)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const Job job = row.make(w, h);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    // The short circuit matters: the size is written only when a context exists, and the comma
    // expression then yields the result of opening the decoder. Both failures share one exit,
    // where avcodec_free_context accepts a null context.
    if (ctx == nullptr || (ctx->width = w, ctx->height = h, avcodec_open2(ctx, codec, nullptr) < 0)) {
        state.SkipWithError("no v210 decoder");
        avcodec_free_context(&ctx);
        return;
    }
    AVPacket* pkt = av_packet_alloc();
    // Allocates the payload with the zeroed padding that FFmpeg decoders require behind their
    // input. The source plane has no such guarantee and is therefore copied in.
    av_new_packet(pkt, static_cast<int>(job.src.bytes));
    std::memcpy(pkt->data, job.src.store[0].get(), job.src.bytes);
    AVFrame* f = av_frame_alloc();
    for (auto _ : state) {
        // The same packet is sent in every iteration; it is filled once before the loop and
        // released only after it.
        avcodec_send_packet(ctx, pkt);
        avcodec_receive_frame(ctx, f);
        benchmark::DoNotOptimize(f->data[0]);
        av_frame_unref(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(job.src.bytes));
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

// libswscale converting a frame of `sf` to `df`, `1 / shrink` of its size each way.
void Swscale(benchmark::State& state, const Row& row, AVPixelFormat sf, AVPixelFormat df, int shrink)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    AVFrame* s = av_frame_alloc();
    AVFrame* d = av_frame_alloc();
    s->format = sf, s->width = w, s->height = h;
    d->format = df, d->width = w / shrink, d->height = h / shrink;
    av_frame_get_buffer(s, 64);
    av_frame_get_buffer(d, 64);
    std::mt19937 rng(4);
    // Ten-bit samples take two little-endian bytes. Masking the odd byte to two bits keeps each
    // sample in range: 0xFF and 0x03 make 1023, the maximum.
    const bool tenBit = sf == AV_PIX_FMT_YUV422P10LE;
    // Fills `h` lines of each plane including the padding up to `linesize`. This relies on every
    // plane having full height, which holds for the packed and 4:2:2 sources listed in Peers; a
    // 4:2:0 source would need fewer lines for chroma.
    for (int p = 0; p < 4 && s->data[p]; ++p)
        for (int i = 0; i < h; ++i)
            for (int k = 0; k < s->linesize[p]; ++k)
                s->data[p][i * s->linesize[p] + k] = static_cast<uint8_t>(tenBit && k % 2 ? rng() & 3 : rng());
    // At equal size no resampling filter is wanted, so point sampling is used; a shrink of 2 takes
    // the fast bilinear scaler.
    SwsContext* ctx = sws_getContext(w, h, sf, w / shrink, h / shrink, df, shrink == 1 ? SWS_POINT : SWS_FAST_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (ctx == nullptr) {
        state.SkipWithError("libswscale cannot convert this pair");
    } else {
        const int* coeffs = sws_getCoefficients(SWS_CS_ITU709);
        // BT.709 coefficients on both sides, limited range for the source and full range for the
        // destination. Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16
        // fixed point, leaves the picture otherwise unadjusted.
        sws_setColorspaceDetails(ctx, coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
        for (auto _ : state) {
            sws_scale(ctx, s->data, s->linesize, 0, h, d->data, d->linesize);
            benchmark::DoNotOptimize(d->data[0]);
            benchmark::ClobberMemory();
        }
        sws_freeContext(ctx);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(row.make(w, h).src.bytes));
    av_frame_free(&s);
    av_frame_free(&d);
}

// The peer of a slot: its name and how it runs; "nearby_" names one doing nearby but not the same
// work (no target applies to it).
struct Peer {
    // Matched against Row::slot in main. A number with no matching row is never registered, and a
    // row without a match simply has no peer.
    int slot;
    const char* name;
    std::function<void(benchmark::State&, const Row&)> run;
};

std::vector<Peer> Peers()
{
    // Builds the runner for one format pair. The inner lambda captures by copy because the
    // parameters are gone once the outer one returns.
    const auto sws = [](AVPixelFormat sf, AVPixelFormat df, int shrink) {
        return [=](benchmark::State& s, const Row& r) { Swscale(s, r, sf, df, shrink); };
    };
    return {
        {7, "nearby_swscale_yuv422p10_to_uyvy422", sws(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, 1)},
        {16, "swscale_uyvy422_to_yuyv422", sws(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUYV422, 1)},
        {26, "swscale_uyvy422_to_yuv422p", sws(AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P, 1)},
        {33, "swscale_uyvy422_to_bgr24", sws(AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGR24, 1)},
        {34, "nearby_swscale_yuv422p10_to_bgr24", sws(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_BGR24, 1)},
        {37, "swscale_bgr24_to_uyvy422", sws(AV_PIX_FMT_BGR24, AV_PIX_FMT_UYVY422, 1)},
        {38, "ffmpeg_v210_encoder", FfmpegV210Encode},
        {39, "ffmpeg_v210_decoder", FfmpegV210Decode},
        {40, "nearby_swscale_halving_uyvy422", sws(AV_PIX_FMT_UYVY422, AV_PIX_FMT_UYVY422, 2)},
        {42, "nearby_swscale_halving_yuv422p10", sws(AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE, 2)},
    };
}

} // namespace

int main(int argc, char** argv)
{
    const struct {
        MxTransformVariant variant;
        const char* name;
    } levels[] = {{MxTransformVariant::Generic, "generic"},
                  {MxTransformVariant::Ssse3, "ssse3"},
                  {MxTransformVariant::Sse41, "sse41"},
                  {MxTransformVariant::Avx2, "avx2"}};
    const std::vector<Peer> peers = Peers();
    // Applied to every registration so that all variants run under the same conditions: both frame
    // sizes, at least 0.1 s per repetition, three repetitions, and only their aggregates reported.
    const auto shape = [](benchmark::internal::Benchmark* b) {
        b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->MinTime(0.1)->Repetitions(3)->ReportAggregatesOnly(true);
    };
    for (const Row& row : Rows()) {
        // Gives names such as "S7_Uyvy10ToUyvy8/avx2". The common prefix lets a benchmark filter
        // select one transform with everything it is compared to.
        const std::string base = "S" + std::to_string(row.slot) + "_" + row.name + "/";
        for (const auto& l : levels)
            shape(benchmark::RegisterBenchmark((base + l.name).c_str(),
                                               [&row, v = l.variant](benchmark::State& s) { Ours(s, row, v); }));
        shape(benchmark::RegisterBenchmark((base + "memcpy").c_str(), [&row](benchmark::State& s) { Memcpy(s, row); }));
        // Row 7 ends up with four levels, memcpy and one peer, six benchmarks at two sizes each.
        // The peer's `run` is copied into the closure, while the row is held by reference.
        for (const Peer& p : peers)
            if (p.slot == row.slot)
                shape(benchmark::RegisterBenchmark((base + p.name).c_str(), [&row, run = p.run](benchmark::State& s) { run(s, row); }));
    }
    // Reads the benchmark flags, such as the name filter, from the command line, so it has to come
    // before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
