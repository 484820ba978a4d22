// How long the BMP reader takes against the floor of reading the file's bytes, for a full-HD
// picture and for an 8192 x 8192 one, and the cost of shrinking the large one to a tenth while
// it is decoded.
#include "platform/picture/AndShrink.h"
#include "platform/picture/BmpReader.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes two patterned bitmaps into a temporary directory and times several ways of reading them.
// A BenchFile carries the path, dimensions and expected byte length from the writer to the timed
// loops, which take it by pointer, so both objects have to stay alive until the registered runs
// have finished. The loops go from a plain read, through decoding row by row, into a ready buffer
// or into a newly allocated picture, to decoding while shrinking. A failed decode is reported
// through the benchmark state, while a bitmap that cannot be written ends the program.
struct BenchFile {
    int width = 0;
    int height = 0;
    std::string path;
    uint64_t bytes = 0;
};

// A bottom-up 24-bit file with a pattern that changes along both axes.
BenchFile writeBmp24(const fs::path& path, int width, int height) {
    const bool written = bmpfile::writeRgb24(path, width, height, [height](int x, int y) {
        // Rows are counted from the bottom, as the file stores them: with height 1080, y = 0 gives
        // 1079. For x = 5 and stored = 3 the pixel is 0x060305, red being 5 ^ 3.
        const int stored = height - 1 - y;
        return uint32_t((x ^ stored) & 0xFF) << 16 | uint32_t(stored & 0xFF) << 8 | (x & 0xFF);
    });
    if (!written) {
        std::perror("cannot write the bench file");
        std::exit(1);
    }
    // The headers take 54 bytes and the rows follow. At 1920 x 1080 a row is 5760 bytes, already a
    // multiple of four, so the total is 6220800 + 54 = 6220854. readWithFread sizes its buffer by
    // this figure and treats anything less as a short read.
    const uint64_t dataBytes = bmpfile::rowBytes(width, 24) * uint64_t(height);
    return {width, height, path.string(), 54 + dataBytes};
}

void readWithFread(benchmark::State& state, const BenchFile* file) {
    // Allocated once, outside the loop, so that only opening, reading and closing are timed.
    std::vector<uint8_t> buffer(file->bytes);
    for (auto _ : state) {
        FILE* in = std::fopen(file->path.c_str(), "rb");
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        std::fclose(in);
        if (got != buffer.size()) {
            state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // Every loop here counts the bytes of the file, not of the decoded pixels, so the reported
    // rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

void decodeRows(benchmark::State& state, const BenchFile* file) {
    for (auto _ : state) {
        BmpDecoder decoder;
        std::string error;
        uint32_t sum = 0;
        const bool ok =
            decoder.Open(file->path, error) && decoder.ReadRows(
                                                   [&](int, const uint32_t* row) {
                                                       // Touching both ends of the row gives the callback a
                                                       // result that depends on the decoded data, without
                                                       // storing the picture. The sum may wrap, which is
                                                       // harmless for unsigned values.
                                                       sum += row[0] + row[file->width - 1];
                                                       return true;
                                                   },
                                                   error);
        if (!ok) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

void decodeIntoBuffer(benchmark::State& state, const BenchFile* file) {
    // The buffer is reused by all iterations, so its allocation stays out of the time, unlike in
    // readBmpFile. For 8192 x 8192 it holds 67108864 pixels, or 256 MiB.
    std::vector<uint32_t> pixels(static_cast<size_t>(file->width) * file->height);
    for (auto _ : state) {
        BmpDecoder decoder;
        std::string error;
        if (!decoder.Open(file->path, error) ||
            !decoder.ReadInto(pixels.data(), file->width, error)) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

// Includes allocating the whole picture, as a caller without a buffer of its own pays it.
void readBmpFile(benchmark::State& state, const BenchFile* file) {
    for (auto _ : state) {
        BmpImage image;
        std::string error;
        if (!ReadBmpFile(file->path, image, error)) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(image.Pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

void decodeAndShrinkToTenth(benchmark::State& state, const BenchFile* file) {
    for (auto _ : state) {
        BmpDecoder decoder;
        std::string error;
        if (!decoder.Open(file->path, error)) {
            state.SkipWithError(error.c_str());
            // SkipWithError does not leave the loop body by itself; the break keeps ReadRows from
            // running on a decoder that failed to open.
            break;
        }
        // Built anew for each picture, so its set-up is part of the time. The target size is
        // rounded down: 8192 / 10 gives 819.
        AndShrinker shrinker(file->width, file->height, file->width / 10, file->height / 10);
        if (!decoder.ReadRows(
                [&](int y, const uint32_t* row) {
                    shrinker.PushRow(y, row);
                    return true;
                },
                error)) {
            state.SkipWithError(error.c_str());
        }
        benchmark::DoNotOptimize(shrinker.Row(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->bytes));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so whatever is left is a mistake and
    // stops the program before the large files are written.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const TempDir temp("kelvaro-bench-");
    const fs::path dir = temp.path();
    const BenchFile fullHd = writeBmp24(dir / "fullhd.bmp", 1920, 1080);
    const BenchFile large = writeBmp24(dir / "large.bmp", 8192, 8192);

    for (const BenchFile* file : {&fullHd, &large}) {
        const std::string size = std::to_string(file->width) + "x" + std::to_string(file->height);
        benchmark::RegisterBenchmark(("Fread/" + size).c_str(), readWithFread, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeRows/" + size).c_str(), decodeRows, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeIntoBuffer/" + size).c_str(), decodeIntoBuffer, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ReadBmpFile/" + size).c_str(), readBmpFile, file)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("DecodeAndShrinkToTenth/8192x8192", decodeAndShrinkToTenth, &large)
        ->Unit(benchmark::kMillisecond);
    // Registration only records the loops; they run here, while the files' descriptions are still
    // in scope.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    return 0;
}
