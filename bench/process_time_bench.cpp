// Wall time of a whole run of a program against its floor, the two started by turns (one
// run of each per iteration), so that the machine's drift from second to second falls on
// both alike. Each run: posix_spawn with this process's own environment and standard
// output on /dev/null, then waitpid; the time is from just before the spawn to the reap.
//
//   process_time_bench PROGRAM FLOOR [Google Benchmark flags]
//
// Counters: program_us and floor_us, the mean wall time of one run of each; ratio, the one
// over the other.

#include <chrono>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string g_program;
std::string g_floor;

// Seconds from the spawn to the reap; negative if the program could not be run.
double TimeOneRun(std::string &path, const posix_spawn_file_actions_t &actions)
{
    char *argv[] = {path.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
}

void BM_ProgramAgainstFloor(benchmark::State &state)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    double program = 0;
    double floor = 0;
    for (auto _ : state) {
        const double a = TimeOneRun(g_program, actions);
        const double b = TimeOneRun(g_floor, actions);
        if (a < 0 || b < 0) {
            state.SkipWithError("a run failed or did not exit 0");
            break;
        }
        program += a;
        floor += b;
        state.SetIterationTime(a + b);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto runs = static_cast<double>(state.iterations());
    if (runs > 0 && floor > 0) {
        state.counters["program_us"] = program / runs * 1e6;
        state.counters["floor_us"] = floor / runs * 1e6;
        state.counters["ratio"] = program / floor;
    }
}

BENCHMARK(BM_ProgramAgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: process_time_bench PROGRAM FLOOR [benchmark flags]\n");
        return 2;
    }
    g_program = argv[1];
    g_floor = argv[2];
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
