// Timing an outside tool in a benchmark by the CPU time of its process, which a loaded machine
// blurs less than the wall clock.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

// One run of the command argv (null-terminated, found on PATH) per iteration, its standard
// output thrown away; each iteration's time is the CPU time of that process.
inline void RunToolCpu(benchmark::State& state, const char* const* argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("the tool can't be run");
      break;
    }
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    state.SetIterationTime(static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6);
  }
  posix_spawn_file_actions_destroy(&fa);
}

// CPU time of this process and of its waited-for children, in seconds: the processes a
// benchmark starts count for it, so a loaded machine's waits drop out of a comparison.
inline double AllCpuSeconds() {
  double sum = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage ru;
    getrusage(who, &ru);
    sum += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  }
  return sum;
}
