// How long the BMP reader takes against the floor of reading the file's bytes, for a full-HD
// picture and for an 8192 x 8192 one, and the cost of shrinking the large one to a tenth while
// it is decoded.
#include "platform/picture/AndShrink.h"
#include "platform/picture/BmpReader.h"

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

struct BenchFile {
    int width = 0;
    int height = 0;
    std::string path;
    uint64_t bytes = 0;
};

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A bottom-up 24-bit file with a pattern that changes along both axes, written a row at a time.
BenchFile writeBmp24(const fs::path& path, int width, int height) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 24 + 31) / 32 * 4;
    const uint32_t dataBytes = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> header = {'B', 'M'};
    put32(header, 54 + dataBytes);
    put32(header, 0);
    put32(header, 54);
    put32(header, 40);
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    put16(header, 1);
    put16(header, 24);
    for (uint32_t field : {0u, dataBytes, 2835u, 2835u, 0u, 0u}) {
        put32(header, field);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror("cannot write the bench file");
        std::exit(1);
    }
    std::fwrite(header.data(), 1, header.size(), file);
    std::vector<uint8_t> row(stride, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(x);
            row[3 * x + 1] = static_cast<uint8_t>(y);
            row[3 * x + 2] = static_cast<uint8_t>(x ^ y);
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
    return {width, height, path.string(), 54 + uint64_t{dataBytes}};
}

void readWithFread(benchmark::State& state, const BenchFile* file) {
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
            break;
        }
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
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::string pattern = (fs::temp_directory_path() / "kelvaro-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("cannot make a temporary directory");
        return 1;
    }
    const fs::path dir = pattern;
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
