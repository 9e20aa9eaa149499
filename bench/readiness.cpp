// Times launch_server itself: from the moment the server wrote its readiness
// line (its own note) to the moment launch_server hands back the running
// server. Prints one figure in microseconds per round.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "supervisor/launch.h"

namespace {

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The server writes its note just after its line, outside the timed span;
// give it a moment to land.
long long noted_ready(const std::filesystem::path& record, std::int64_t pid) {
  const auto file = record / ("ready-" + std::to_string(pid));
  for (int tries = 0; tries < 2000; ++tries) {
    long long value = -1;
    if (std::ifstream(file) >> value) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: readiness <app folder> <work folder> <rounds>\n", stderr);
    return 2;
  }
  const std::filesystem::path app = argv[1];
  const std::filesystem::path work = argv[2];
  const int rounds = std::atoi(argv[3]);
  auto job = dorv::platform::ServerJob::create();
  if (!job) {
    std::fprintf(stderr, "job: %s\n", dorv::error_text(job).c_str());
    return 1;
  }
  setenv("BENCH_RECORD", work.c_str(), 1);
  for (int round = 0; round < rounds; ++round) {
    auto running = dorv::launch_server({.app_folder = app,
                                        .data_folder = work,
                                        .job = &job.value(),
                                        .token = "bench",
                                        .ticket = "bench",
                                        .expected_port = 0});
    const long long returned = monotonic_ns();
    if (!running) {
      std::fprintf(stderr, "launch: %s\n", dorv::error_text(running).c_str());
      return 1;
    }
    const long long ready = noted_ready(work, running->process.id);
    job->end_all_processes();
    if (ready < 0) continue;
    std::printf("%.1f\n", static_cast<double>(returned - ready) / 1000.0);
    std::fflush(stdout);
  }
  return 0;
}
