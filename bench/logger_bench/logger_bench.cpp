// Time per trace line with every line reaching the kernel, against spdlog's basic file sink flushing on
// every message and against the floor: snprintf plus one write(2) per line on an O_APPEND descriptor,
// with the time text made once a second as the logger makes it. Ours and each anchor alternate batch
// by batch for the ratios.
#include "BenchReport.h"
#include "BenchTiming.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "support/Logger.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace postern;

constexpr const char* Format = "probe %d of server 127.0.0.1:%d answered in %d ms with key length %d";
// The same line in spdlog's own placeholders, so that it converts the four numbers as well.
constexpr const char* SpdlogFormat = "probe {} of server 127.0.0.1:{} answered in {} ms with key length {}";

std::string Folder() {
    return platform::DirectoryOf(platform::GetExecutablePath());
}

void RemoveFiles(const std::string& prefix) {
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(entry.path());
}

struct LogFixture {
    LogFixture() { ok = OpenLog("bench_postern"); }
    ~LogFixture() {
        CloseLog();
        RemoveFiles("bench_postern_");
    }
    bool ok;
};

struct SpdlogFixture {
    SpdlogFixture() {
        logger = spdlog::basic_logger_mt("bench", Folder() + "bench_spdlog.log", true);
        logger->set_pattern("[%H:%M:%S] %v");
        logger->flush_on(spdlog::level::trace);
        logger->set_level(spdlog::level::trace);
    }
    ~SpdlogFixture() {
        spdlog::drop("bench");
        RemoveFiles("bench_spdlog");
    }
    std::shared_ptr<spdlog::logger> logger;
};

struct FloorFixture {
    FloorFixture() {
        path = Folder() + "bench_floor.log";
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    }
    ~FloorFixture() {
        close(fd);
        unlink(path.c_str());
    }
    void Line(int i) {
        char line[256];
        char text[200];
        std::snprintf(text, sizeof text, Format, i, 4000 + i % 64, i % 97, 16);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_sec != stampSecond) {
            stampSecond = now.tv_sec;
            tm local{};
            localtime_r(&now.tv_sec, &local);
            std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        }
        int n = std::snprintf(line, sizeof line, "[%s] %s\n", stamp, text);
        if (write(fd, line, static_cast<size_t>(n)) < 0)
            std::abort();
    }
    std::string path;
    int fd;
    time_t stampSecond = -1;
    char stamp[16] = {};
};

void BM_LogMessage(benchmark::State& state) {
    LogFixture log;
    if (!log.ok) {
        state.SkipWithError("cannot open the log");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        LogMessage(Trace, Format, i, 4000 + i % 64, i % 97, 16);
        ++i;
    }
}
BENCHMARK(BM_LogMessage);

void BM_Spdlog(benchmark::State& state) {
    SpdlogFixture log;
    int i = 0;
    for (auto _ : state) {
        log.logger->trace(SpdlogFormat, i, 4000 + i % 64, i % 97, 16);
        ++i;
    }
}
BENCHMARK(BM_Spdlog);

void BM_SnprintfWrite(benchmark::State& state) {
    FloorFixture floor;
    int i = 0;
    for (auto _ : state)
        floor.Line(i++);
}
BENCHMARK(BM_SnprintfWrite);

struct Timing {
    double meanNs;
    double p99Ns;
    double maxNs;
};

// Per-call times over many lines (several rotations of the trace log), for the tail; the ratios come
// from the side-by-side timing.
Timing Measure(int lines, const std::function<void(int)>& call) {
    std::vector<double> times(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) {
        auto start = std::chrono::steady_clock::now();
        call(i);
        times[static_cast<size_t>(i)] =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    double sum = 0;
    for (double t : times)
        sum += t;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    return {sum / lines, sorted[static_cast<size_t>(lines * 0.99)], sorted.back()};
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const bool quick = std::getenv("POSTERN_BENCH_QUICK") != nullptr;
    const int lines = quick ? 20000 : 100000;
    LogFixture log;
    SpdlogFixture spd;
    FloorFixture f;
    if (!log.ok) {
        std::fprintf(stderr, "logger_bench: cannot open the log\n");
        return 1;
    }
    auto oursLine = [](int i) { LogMessage(Trace, Format, i, 4000 + i % 64, i % 97, 16); };
    auto spdlogLine = [&](int i) { spd.logger->trace(SpdlogFormat, i, 4000 + i % 64, i % 97, 16); };
    auto floorLine = [&](int i) { f.Line(i); };
    Timing ours = Measure(lines, oursLine), theirs = Measure(lines, spdlogLine),
           floor = Measure(lines, floorLine);
    std::printf("per line over %d lines, one side after the other (mean / p99 / max, ns):\n", lines);
    std::printf("  LogMessage        %8.0f %8.0f %8.0f\n", ours.meanNs, ours.p99Ns, ours.maxNs);
    std::printf("  spdlog            %8.0f %8.0f %8.0f\n", theirs.meanNs, theirs.p99Ns, theirs.maxNs);
    std::printf("  snprintf+write    %8.0f %8.0f %8.0f\n", floor.meanNs, floor.p99Ns, floor.maxNs);

    // Every line is written on the calling thread, so its CPU time (the write system call included)
    // is the fair measure; on a shared core the wall clock mostly measured the other programs. Short
    // batches, many of them.
    const double minSeconds = quick ? 0.01 : 0.02;
    const int rounds = quick ? 7 : 31;
    int i = 0, j = 0;
    auto [oursVsSpdlog, spdlogTime] = bench::Compare([&] { oursLine(i++); }, [&] { spdlogLine(j++); },
                                                     minSeconds, rounds, bench::TimeBase::ThreadCpu);
    auto [oursVsFloor, floorTime] = bench::Compare([&] { oursLine(i++); }, [&] { floorLine(j++); },
                                                   minSeconds, rounds, bench::TimeBase::ThreadCpu);
    std::printf(
        "side by side, thread CPU ns per line: LogMessage %.0f / spdlog %.0f; LogMessage %.0f / floor %.0f\n",
        oursVsSpdlog * 1e9, spdlogTime * 1e9, oursVsFloor * 1e9, floorTime * 1e9);
    bench::AddGoal("logger_vs_spdlog", oursVsSpdlog / spdlogTime, "<=", 1.0);
    bench::AddGoal("logger_vs_write_floor", oursVsFloor / floorTime, "<=", 1.1);
    bench::PrintGoals();
    return 0;
}
