// The input watch's cost on the message it sees most: a mouse move that stays within the
// threshold and so does not close the window. Every queued mouse move passes through it while
// the saver runs, so it must take nanoseconds and allocate nothing. Allocations are counted by
// replacing the global operator new for this program.
#include "platform/Application.h"
#include "platform/Classes.h"
#include "saver/SaverForm.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<long> allocations{0};

TSaverFRM* saver = nullptr;

int32_t at(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) |
                                static_cast<uint32_t>(x & 0xFFFF));
}

// Positions within the default threshold of the start, so that nothing closes.
constexpr int Moves = 16;
int32_t moves[Moves];

void prepare() {
    saver->SetMouseSensitivity(30);
    saver->SetInputResponse(true, true);
    saver->StartCursor = TPoint{960, 540};
    for (int i = 0; i < Moves; ++i) {
        moves[i] = at(960 + (i % 7) - 3, 540 - (i % 5) + 2);
    }
}

template <class Call> void run(benchmark::State& state, Call call) {
    prepare();
    TMsg message;
    message.Message = WM_MOUSEMOVE;
    const long before = allocations.load();
    int i = 0;
    for (auto _ : state) {
        message.LParam = moves[i];
        i = (i + 1) & (Moves - 1);
        bool handled = false;
        call(message, handled);
        benchmark::DoNotOptimize(handled);
        benchmark::DoNotOptimize(message);
    }
    const long allocated = allocations.load() - before;
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocated));
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocated) /
                                                           static_cast<double>(state.iterations()));
}

// The filter called directly.
void BM_FilterMouseMoveDirect(benchmark::State& state) {
    run(state, [](TMsg& message, bool& handled) { saver->AppMessageFilter(message, handled); });
}
BENCHMARK(BM_FilterMouseMoveDirect);

// The filter called the way the layer calls it: through the application's slot.
void BM_FilterMouseMoveThroughSlot(benchmark::State& state) {
    Application->OnMessage = MessageMethod<TSaverFRM, &TSaverFRM::AppMessageFilter>(saver);
    run(state, [](TMsg& message, bool& handled) { Application->OnMessage(message, handled); });
    Application->OnMessage = TMessageEvent{};
}
BENCHMARK(BM_FilterMouseMoveThroughSlot);

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    // Medians of several repetitions unless the command line asks otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    std::printf("Target: under 20 ns a call and allocs_per_call 0 (floor: none, the figure is "
                "absolute).\n");
    // The filter needs a window object but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    TApplication application(count, args.data());
    saver = Create<TSaverFRM>(Application);
    if (allocations.load() == 0) {
        // Creating the window allocates; a zero count means the counting operator new is not
        // the one in use and the allocation figures below would mean nothing.
        std::fprintf(stderr, "the allocation counter is not in use\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeAndNil(saver);
    return 0;
}
