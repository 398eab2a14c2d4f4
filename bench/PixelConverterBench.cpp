// The named converter kernels over whole 1920x1080 and 3840x2160 frames, one call per line group,
// at every level this processor has, next to memcpy of the same source bytes ("x_memcpy": memcpy
// time over kernel time) and to FFmpeg's v210 codec, which does nearby work (V210 to and from
// planar 16-bit). Throughput counts the source frame's bytes.
//
// Then the engine's paths as compiled scripts planned for this processor ("Script/..."), each beside
// the same steps' kernels called directly on the same lines ("Direct/...": what the script costs
// over its kernels is the difference), and the raw-line moves of a whole frame. "quarter_share" is
// the time of one frame over a quarter of a 2160p60 frame period (4.17 ms): at most 1 is the aim.
// "generate_us" is the planning and compiling of the script, done once per script.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "core/CpuFeatures.h"
#include "pixel/PxCnvKernels.h"
#include "pixel/PxCnvModelTestSupport.h"
#include "pixel/PxCnvRawLine.h"
#include "pixel/PxCnvScriptGen.h"
#include "pixel/PxCnvScriptTestSupport.h"

using namespace PixelConversions;

namespace {

// One row of the table below. The converter's name is also the key with which BM_Kernel finds the
// model that describes its lines, so each name here must have a model. symbolsPerPixel turns a
// width into a symbol count: at 1920 pixels, 2 gives 3840 symbols, 3 gives 5760 and 1 gives 1920.
struct Kernel {
    const char* converter;
    const char* level;
    PxCnvKernel fn;
    int levelCode;
    int symbolsPerPixel; // of source plane 0
};

// Builds a row from bare names by stringizing and token pasting: K(Cnv10_16, Avx2, 2) becomes
// {"Cnv10_16", "Avx2", Cnv10_16_Avx2, PxCnvLevelAvx2, 2}. A pair without a function of that exact
// name does not compile, so a row needs its kernel first.
#define K(conv, lv, spp) {#conv, #lv, conv##_##lv, PxCnvLevel##lv, spp}
const Kernel kKernels[] = {
    K(Cnv10_16, Avx2, 2), K(Cnv10_16, Ssse3, 2), K(Cnv10_16, Generic, 2), K(Cnv10_16, Reference, 2),
    K(Cnv10_8, Avx2, 2), K(Cnv10_8, Ssse3, 2), K(Cnv10_8, Generic, 2), K(Cnv10_8, Reference, 2),
    K(Cnv16_10, Avx2, 2), K(Cnv16_10, Ssse3, 2), K(Cnv16_10, Generic, 2), K(Cnv16_10, Reference, 2),
    K(Cnv8_10, Avx2, 2), K(Cnv8_10, Ssse3, 2), K(Cnv8_10, Generic, 2), K(Cnv8_10, Reference, 2),
    K(Copy10, Generic, 2), K(Copy10, Reference, 2),
    K(Uyvy10_Yuyv10, Avx2, 2), K(Uyvy10_Yuyv10, Ssse3, 2), K(Uyvy10_Yuyv10, Generic, 2), K(Uyvy10_Yuyv10, Reference, 2),
    K(Uyvy10_Yuyv16, Ssse3, 2), K(Uyvy10_Yuyv8, Ssse3, 2),
    K(Uyvy10_Y10, Ssse3, 2), K(Uyvy10_Y10, Generic, 2), K(Uyvy10_Y10, Reference, 2),
    K(Y10_Uyvy10, Ssse3, 1), K(Y10_Uyvy10, Generic, 1), K(Y10_Uyvy10, Reference, 1),
    K(Uyvy10_V210, Avx2, 2), K(Uyvy10_V210, Sse41, 2), K(Uyvy10_V210, Generic, 2), K(Uyvy10_V210, Reference, 2),
    K(V210_Uyvy10, Sse41, 2), K(V210_Uyvy10, Generic, 2), K(V210_Uyvy10, Reference, 2),
    K(Uyvy10_Yuv422P10, Avx2, 2), K(Uyvy10_Yuv422P10, Ssse3, 2), K(Uyvy10_Yuv422P10, Generic, 2), K(Uyvy10_Yuv422P10, Reference, 2),
    K(Uyvy10_Yuv422P2_10, Avx2, 2), K(Uyvy10_Yuv422P2_10, Ssse3, 2), K(Uyvy10_Yuv422P2_10, Generic, 2), K(Uyvy10_Yuv422P2_10, Reference, 2),
    K(Uyvy10_Yuv420P2_10, Avx2, 2), K(Uyvy10_Yuv420P2_10, Ssse3, 2), K(Uyvy10_Yuv420P2_10, Generic, 2), K(Uyvy10_Yuv420P2_10, Reference, 2),
    K(Yuv422P10_Uyvy10, Ssse3, 1), K(Yuv422P10_Uyvy10, Generic, 1), K(Yuv422P10_Uyvy10, Reference, 1),
    K(Yuv422P2_10_Uyvy10, Ssse3, 1), K(Yuv422P2_10_Uyvy10, Generic, 1), K(Yuv422P2_10_Uyvy10, Reference, 1),
    K(Yuv420P2_10_Uyvy10, Ssse3, 1), K(Yuv420P2_10_Uyvy10, Generic, 1), K(Yuv420P2_10_Uyvy10, Reference, 1),
    K(Uyvy10_Yuv422P16, Ssse3, 2), K(Uyvy10_Yuv422P8, Ssse3, 2), K(Uyvy10_Yuv422P2_16, Avx2, 2), K(Uyvy10_Yuv422P2_16, Ssse3, 2),
    K(Uyvy10_Yuv422P2_8, Ssse3, 2), K(Yuv422P16_Uyvy10, Ssse3, 1), K(Yuv422P8_Uyvy10, Ssse3, 1),
    K(Yuv422P2_16_Uyvy10, Ssse3, 1), K(Yuv422P2_8_Uyvy10, Ssse3, 1),
    K(Uyvy10_Rgb10, Avx2, 2), K(Uyvy10_Rgb10, Ssse3, 2), K(Uyvy10_Rgb10, Generic, 2), K(Uyvy10_Rgb10, Reference, 2),
    K(Rgb10_Uyvy10, Ssse3, 3), K(Rgb10_Uyvy10, Generic, 3), K(Rgb10_Uyvy10, Reference, 3),
    K(Uyvy10_Scale2, Ssse3, 2), K(Uyvy10_Scale2, Generic, 2), K(Uyvy10_Scale2, Reference, 2),
    K(Uyvy10_Scale4, Ssse3, 2), K(Uyvy10_Scale4, Generic, 2), K(Uyvy10_Scale4, Reference, 2),
};
#undef K

// Each test rules out one level when its processor flag is missing; a level that is none of the
// three, such as Generic or Reference, passes all of them and runs everywhere. The features are
// read once and kept for later calls.
bool Runs(int level)
{
    static const CpuFeatures cpu;
    return (level != PxCnvLevelAvx2 || cpu.m_Avx2) && (level != PxCnvLevelSse41 || cpu.m_Sse41) &&
           (level != PxCnvLevelSsse3 || cpu.m_Ssse3);
}

// Both vectors follow the order of the line specs, so index j means the same spec in each. Line y
// of role j starts at planes[j].data() + lineBytes[j] * y, with no padding between lines.
struct Frame {
    std::vector<std::vector<uint8_t>> planes; // one buffer per line role, all lines of the frame
    std::vector<size_t> lineBytes;
};

// Makes one buffer of `lines` lines for each spec, sized for n symbols in that spec's storage. The
// fixed seed gives the same bytes on every run. Output frames are filled too, so their memory has
// been written before the timing starts.
Frame MakeFrame(const std::vector<kvtest::LineSpec>& specs, int n, int lines, uint32_t seed)
{
    Frame f;
    std::mt19937 rng(seed);
    for (const auto& s : specs) {
        const size_t b = kvtest::StoreBytes(s.store, s.symbols(n));
        f.lineBytes.push_back(b);
        f.planes.emplace_back(b * size_t(lines));
        for (uint8_t& x : f.planes.back())
            x = uint8_t(rng() & 0x3F); // valid for every layout, also as 16-bit words
    }
    return f;
}

// Times seven copies and returns the middle one after sorting, t[3], so that a single slow or fast
// copy does not move the result. Both buffers are written when constructed, which keeps the first
// touch of their pages out of the timing.
double MemcpySeconds(size_t bytes)
{
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    std::vector<double> t;
    for (int i = 0; i < 7; ++i) {
        const auto s = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Runs one kernel over a whole frame. The converter's model says which planes and lines a call
// reads and writes; from it come the buffers, the plane counts and the step from one call to the
// next. A level this processor lacks is skipped before any kernel is called.
void BM_Kernel(benchmark::State& state, const Kernel* k, int width, int height)
{
    if (!Runs(k->levelCode)) {
        state.SkipWithError("level not available on this processor");
        return;
    }
    const kvtest::ConverterModel& m = *kvtest::FindModel(k->converter);
    const int n = k->symbolsPerPixel * width;
    // The larger of the two needs decides the step. The second reads only the last input spec, so
    // the model's input list must not be empty, and its last spec has to carry the highest line
    // index.
    const int group = std::max<int>(m.linesPerPlane, m.in.back().line + 1); // source lines per call
    Frame in = MakeFrame(m.in, n, height, 1), out = MakeFrame(m.out, n, height, 2);
    size_t srcBytes = 0;
    for (size_t j = 0; j < in.planes.size(); ++j)
        srcBytes += in.planes[j].size();
    // One argument block for the frame, as a script keeps one per step: only the line pointers
    // change from call to call, so the colour fields are not recomputed for every line.
    PxCnvStepArgs a;
    for (const auto& s : m.in) {
        PxCnvPlane& p = a.src[s.plane];
        p.count = std::max(p.count, s.line + 1);
        p.symbols = s.symbols(n);
        a.nSrc = std::max(a.nSrc, s.plane + 1);
    }
    for (const auto& s : m.out) {
        PxCnvPlane& p = a.dst[s.plane];
        p.count = std::max(p.count, s.line + 1);
        p.symbols = s.symbols(n);
        a.nDst = std::max(a.nDst, s.plane + 1);
    }
    for (auto _ : state) {
        // Stops when less than a full group is left, so no call reads past the frame. With a group
        // of 2, 1080 lines take 540 calls.
        for (int y = 0; y + group <= height; y += group) {
            for (size_t j = 0; j < m.in.size(); ++j) {
                const auto& s = m.in[j];
                a.src[s.plane].lines[s.line] =
                    in.planes[j].data() + in.lineBytes[j] * size_t(y / group * group + (m.planeWise ? s.line : 0));
            }
            for (size_t j = 0; j < m.out.size(); ++j) {
                const auto& s = m.out[j];
                a.dst[s.plane].lines[s.line] = out.planes[j].data() + out.lineBytes[j] * size_t(y / group);
            }
            k->fn(&a);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(srcBytes));
    state.counters["memcpy_ms"] = MemcpySeconds(srcBytes) * 1e3;
    // A rate is divided by the elapsed time, which leaves copy time over kernel time. With a 1 ms
    // copy, 100 iterations in 200 ms give 0.1 s / 0.2 s = 0.5: the kernel takes twice as long as
    // the copy.
    state.counters["x_memcpy"] = benchmark::Counter(MemcpySeconds(srcBytes) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// FFmpeg's v210 codec on a whole frame: planar 16-bit to V210 and back.
void BM_FfmpegV210(benchmark::State& state, bool encode, int w, int h)
{
    // When the codec is not built into the library, ctx stays null and one test covers both
    // failures.
    const AVCodec* codec = encode ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr) {
        state.SkipWithError("no v210 codec");
        return;
    }
    ctx->width = w, ctx->height = h, ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE, ctx->time_base = {1, 25};
    if (avcodec_open2(ctx, codec, nullptr) != 0) {
        avcodec_free_context(&ctx);
        state.SkipWithError("v210 codec does not open");
        return;
    }
    std::vector<uint16_t> y(size_t(w) * h, 512), u(size_t(w / 2) * h, 512), v(size_t(w / 2) * h, 512);
    // V210 lines are padded to whole blocks of 48 pixels in 128 bytes. For 1920 pixels, 1967 / 48
    // gives 40 blocks, 5120 bytes; for 3840 it gives 80 blocks, 10240 bytes.
    const int stride = (w + 47) / 48 * 128;
    AVFrame* f = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    f->format = AV_PIX_FMT_YUV422P10LE, f->width = w, f->height = h;
    // The frame only borrows the vectors' memory and has no reference-counted buffers of its own.
    // Line sizes are in bytes: w luma samples take 2 * w, and w / 2 chroma samples take w.
    f->data[0] = reinterpret_cast<uint8_t*>(y.data());
    f->data[1] = reinterpret_cast<uint8_t*>(u.data());
    f->data[2] = reinterpret_cast<uint8_t*>(v.data());
    f->linesize[0] = 2 * w, f->linesize[1] = f->linesize[2] = w;
    av_new_packet(pkt, stride * h);
    std::memset(pkt->data, 0, size_t(stride) * h);
    // Every iteration sends one frame or packet and takes one result, so the codec does not pile
    // up work. Allocating and freeing the result is part of the time measured.
    for (auto _ : state) {
        if (encode) {
            f->pts = 0;
            avcodec_send_frame(ctx, f);
            AVPacket* out = av_packet_alloc();
            avcodec_receive_packet(ctx, out);
            av_packet_free(&out);
        } else {
            AVFrame* out = av_frame_alloc();
            avcodec_send_packet(ctx, pkt);
            avcodec_receive_frame(ctx, out);
            av_frame_free(&out);
        }
    }
    // Encoding counts the planar source, 2 bytes of luma and 2 of chroma per pixel, so 4 * w * h;
    // decoding counts the V210 lines with their padding.
    state.SetBytesProcessed(int64_t(state.iterations()) * (encode ? int64_t(w) * h * 4 : int64_t(stride) * h));
    // The planes belong to y, u and v, which free them on return, so the frame lets go of them
    // before its own release.
    f->data[0] = f->data[1] = f->data[2] = nullptr;
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
}

constexpr double kQuarterOf2160p60 = 1.0 / 60.0 / 4.0;

// The inverted rate is elapsed time over iterations times the quarter period. Ten frames in 20 ms
// give 20 / 41.7, about 0.48.
void ReportFrame(benchmark::State& state, size_t srcBytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(srcBytes));
    state.counters["memcpy_ms"] = MemcpySeconds(srcBytes) * 1e3;
    state.counters["quarter_share"] = benchmark::Counter(double(state.iterations()) * kQuarterOf2160p60,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A scale above 1 divides the destination size, a negative one divides the source size by its
// absolute value, and 1 leaves both alone.
struct ScriptPath {
    const char* name;
    int kind;
    int src, dst; // format codes
    int scale;    // destination size divisor (quarter size: 2 each way)
};
const ScriptPath kPaths[] = {
    {"Uyvy10_Uyvy8", KVAPI_MXPIECE_VIDEO, 1, 0, 1},      {"Uyvy8_Uyvy10", KVAPI_MXPIECE_VIDEO, 0, 1, 1},
    {"Uyvy10_V210", KVAPI_MXPIECE_VIDEO, 1, 16, 1},      {"V210_Uyvy10", KVAPI_MXPIECE_VIDEO, 16, 1, 1},
    {"Uyvy10_Yuv422P8", KVAPI_MXPIECE_VIDEO, 1, 9, 1},   {"Yuv422P8_Uyvy10", KVAPI_MXPIECE_VIDEO, 9, 1, 1},
    {"Uyvy10_Quarter", KVAPI_MXPIECE_VIDEO, 1, 1, 2},
    {"Uyvy10_Yuv422P2_16", KVAPI_MXPIECE_VANC, 1, 12, 1}, {"Yuv422P2_16_Uyvy10", KVAPI_MXPIECE_VANC, 12, 1, 1},
};

// direct: the steps' kernels on the lines each pass bound, without the script's binding.
void BM_Script(benchmark::State& state, const ScriptPath* path, int w, int h, bool direct)
{
    // For Uyvy10_Quarter at 3840x2160 the source stays as it is and the destination becomes
    // 1920x1080.
    const int sw = path->scale < 0 ? w / -path->scale : w, sh = path->scale < 0 ? h / -path->scale : h;
    const int dw = path->scale > 1 ? w / path->scale : w, dh = path->scale > 1 ? h / path->scale : h;
    const KvMxFramePieceProps src(path->kind, path->src, sw, sh, 0), dst(path->kind, path->dst, dw, dh, 0);
    PxCnvScript script;
    PxCnvScriptGen gen;
    const auto t0 = std::chrono::steady_clock::now();
    if (gen.Generate(src, dst, script) != KVAPI_OK) {
        state.SkipWithError("no script for this path");
        return;
    }
    const double generate = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kvtest::PiecePicture in(src), out(dst);
    std::mt19937 rng(9);
    in.Fill(rng);
    out.Fill(uint8_t(0));
    size_t srcBytes = 0;
    for (int p = 0; p < in.Planes(); ++p)
        srcBytes += size_t(in.LineBytes(p)) * size_t(in.Lines(p));
    // The steps as each pass bound them.
    std::vector<PxCnvStepArgs> bound;
    // This untimed run supplies the number of passes, which the binding below needs.
    const int passes = kvtest::RunScript(script, in, out);
    {
        PxCnvScript again;
        gen.Generate(src, dst, again);
        // Each pass rebinds the steps' arguments, so they are copied out after every run. The list
        // is flat, pass after pass: with 3 steps, pass 2 starts at entry 6.
        for (int pass = 0; pass < passes; ++pass) {
            const PxCnvStepArgs io = kvtest::BindPass(again, in, out, pass);
            again.Run(io);
            for (int i = 0; i < again.stepCount; ++i)
                bound.push_back(again.steps[size_t(i)].args);
        }
        // Walks the list with k in the order it was filled; changing either loop order would pair
        // a kernel with another step's arguments. The return matters as well, since a benchmark
        // may go through its state loop only once.
        if (direct) {
            for (auto _ : state) {
                size_t k = 0;
                for (int pass = 0; pass < passes; ++pass)
                    for (int i = 0; i < again.stepCount; ++i)
                        again.steps[size_t(i)].impl(&bound[k++]);
                benchmark::ClobberMemory();
            }
            ReportFrame(state, srcBytes);
            state.counters["generate_us"] = generate * 1e6;
            return;
        }
    }
    for (auto _ : state) {
        kvtest::RunScript(script, in, out);
        benchmark::ClobberMemory();
    }
    ReportFrame(state, srcBytes);
    state.counters["generate_us"] = generate * 1e6;
}

// Whole frames of raw lines: 10-bit parts into a 10-bit raw section at bit offset 4, and a 16-bit
// raw section back into 10-bit parts. A line is one part here: the symbols of the SDI line.
void BM_RawLines(benchmark::State& state, bool toFrame, int w, int h)
{
    const int symbols = 2 * w + 560; // an HD line with its blanking, the size the card moves
    const size_t partBytes = kvtest::StoreBytes(kvtest::Store::W10, symbols);
    // Rounds the bits up to whole bytes: at 1920 pixels, 4400 symbols and the 4-bit offset make
    // 44004 bits, so 5501 bytes. The 16-bit section takes 8800.
    const size_t rawBytes = toFrame ? (size_t(symbols) * 10 + 4 + 7) / 8 : size_t(symbols) * 2;
    std::vector<uint8_t> parts(partBytes * size_t(h)), raw(rawBytes * size_t(h));
    std::mt19937 rng(5);
    for (uint8_t& b : parts)
        b = uint8_t(rng());
    // Bytes of 0 to 3 keep each 16-bit word at or below 0x0303, 771, which fits in 10 bits.
    for (uint8_t& b : raw)
        b = uint8_t(rng() & 0x3);
    for (auto _ : state) {
        for (int y = 0; y < h; ++y) {
            // p is the source when writing to the frame and the destination when reading from it.
            // The second part has no symbols and begins where the first ends.
            PxCnvPlane p[2], r;
            p[0].count = 1, p[0].lines[0] = parts.data() + partBytes * size_t(y), p[0].symbols = symbols;
            p[1].count = 1, p[1].lines[0] = p[0].lines[0] + partBytes, p[1].symbols = 0;
            r.count = 1, r.lines[0] = raw.data() + rawBytes * size_t(y), r.symbols = symbols;
            // The offset of 4 given here must agree with the 4 extra bits in rawBytes and with the
            // name under which the benchmark is registered.
            if (toFrame)
                RawLineToFrame10(4, p, &r);
            else
                RawLineFromFrame16(0, &r, p);
        }
        benchmark::ClobberMemory();
    }
    ReportFrame(state, toFrame ? parts.size() : raw.size());
}

int Register()
{
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        const std::string size = "/" + std::to_string(w) + "x" + std::to_string(h);
        // The benchmark keeps the address of p until it runs, so p must be a reference into the
        // table; a loop copy would be gone by then. The same holds for k below.
        for (const ScriptPath& p : kPaths)
            for (bool direct : {false, true})
                benchmark::RegisterBenchmark((std::string(direct ? "Direct/" : "Script/") + p.name + size).c_str(), BM_Script,
                                             &p, w, h, direct)
                    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("RawLineToFrame10_Offset4" + size).c_str(), BM_RawLines, true, w, h)
            ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("RawLineFromFrame16" + size).c_str(), BM_RawLines, false, w, h)
            ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    }

    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        // Every row is registered whatever the processor; BM_Kernel decides at run time whether to
        // skip it, so the list of names is the same on each machine.
        for (const Kernel& k : kKernels) {
            const std::string name = std::string(k.converter) + "_" + k.level + "/" + std::to_string(w) + "x" + std::to_string(h);
            benchmark::RegisterBenchmark(name.c_str(), BM_Kernel, &k, w, h)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
        }
        for (bool enc : {true, false}) {
            const std::string name = std::string("FfmpegV210") + (enc ? "Encode" : "Decode") + "/" + std::to_string(w) + "x" + std::to_string(h);
            benchmark::RegisterBenchmark(name.c_str(), BM_FfmpegV210, enc, w, h)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    return 0;
}

// Initialising this constant registers the benchmarks before main starts, in time for the library
// to find them. It stands below the tables because objects in one file are initialised in the
// order of their definitions.
const int kRegistered = Register();

} // namespace

BENCHMARK_MAIN();
