// Drives a fuzz target without libFuzzer: every file of the seed corpus, then a fixed number of
// deterministic random inputs, half of them mutations of the seeds. Catches crashes and (under the
// sanitizers) out-of-bounds accesses on every build; the libFuzzer build explores further.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional in a target, as under libFuzzer.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

// As libFuzzer does, an empty input still comes with a valid pointer (to nothing: under ASan any read
// of it is reported).
void Run(std::vector<uint8_t>& in)
{
    if (in.empty()) {
        std::unique_ptr<uint8_t[]> nothing(new uint8_t[0]);
        LLVMFuzzerTestOneInput(nothing.get(), 0);
        return;
    }
    LLVMFuzzerTestOneInput(in.data(), in.size());
}

}  // namespace

int main(int argc, char** argv)
{
    long runs = 10000;
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0) {
            runs = std::strtol(argv[i] + 6, nullptr, 10);
            continue;
        }
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p, ec)) {
            for (auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else if (std::filesystem::is_regular_file(p, ec)) {
            files.push_back(p);
        }
        for (auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    for (auto& s : seeds) {
        // Run each seed from a buffer of its exact size so over-reads are caught.
        std::vector<uint8_t> copy(s);
        Run(copy);
    }
    std::mt19937_64 rng(0x5EED);
    for (long r = 0; r < runs; r++) {
        std::vector<uint8_t> in;
        if (!seeds.empty() && (r & 1)) {
            in = seeds[rng() % seeds.size()];
            size_t flips = 1 + rng() % 8;
            for (size_t k = 0; k < flips && !in.empty(); k++)
                in[rng() % in.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (!in.empty() && (rng() % 4) == 0)
                in.resize(rng() % in.size());
        } else {
            in.resize(rng() % 4097);
            for (auto& b : in)
                b = static_cast<uint8_t>(rng());
        }
        Run(in);
    }
    std::printf("%zu seeds, %ld generated inputs: no failure\n", seeds.size(), runs);
    return 0;
}
