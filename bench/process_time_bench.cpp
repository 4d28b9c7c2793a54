// Wall time of a whole run of each of several programs against a floor, all started by turns
// (one run of each per iteration, the first of them moving round from one iteration to the
// next), so that the machine's drift from second to second, and any cost of following another
// program, falls on all alike. Each run: posix_spawn with this process's own environment and
// standard output on /dev/null, then waitpid; the time is from just before the spawn to the
// reap.
//
//   process_time_bench FLOOR PROGRAM... [Google Benchmark flags, each starting with --]
//
// Counters: floor_us, the mean wall time of one run of the floor; for the Nth program
// (from 1) pN_us, its mean, and pN_x, its total over the floor's.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The floor first, then the programs.
std::vector<std::string> g_paths;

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

void BM_ProgramsAgainstFloor(benchmark::State &state)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::size_t count = g_paths.size();
    std::vector<double> totals(count, 0.0);
    std::size_t first = 0;
    bool failed = false;
    for (auto _ : state) {
        double iteration = 0;
        for (std::size_t k = 0; k < count && !failed; ++k) {
            const std::size_t i = (first + k) % count;
            const double seconds = TimeOneRun(g_paths[i], actions);
            failed = seconds < 0;
            totals[i] += seconds;
            iteration += seconds;
        }
        if (failed) {
            state.SkipWithError("a run failed or did not exit 0");
            break;
        }
        state.SetIterationTime(iteration);
        first = first + 1 == count ? 0 : first + 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto runs = static_cast<double>(state.iterations());
    if (!failed && runs > 0 && totals[0] > 0) {
        state.counters["floor_us"] = totals[0] / runs * 1e6;
        for (std::size_t i = 1; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "p%zu_us", i);
            state.counters[name] = totals[i] / runs * 1e6;
            std::snprintf(name, sizeof name, "p%zu_x", i);
            state.counters[name] = totals[i] / totals[0];
        }
    }
}

BENCHMARK(BM_ProgramsAgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    int first_flag = 1;
    while (first_flag < argc && std::string(argv[first_flag]).rfind("--", 0) != 0) {
        g_paths.emplace_back(argv[first_flag]);
        ++first_flag;
    }
    if (g_paths.size() < 2) {
        std::fprintf(stderr, "usage: process_time_bench FLOOR PROGRAM... [benchmark flags]\n");
        return 2;
    }
    // Google Benchmark sees the program's name and the flags alone.
    argv[first_flag - 1] = argv[0];
    argc -= first_flag - 1;
    argv += first_flag - 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
