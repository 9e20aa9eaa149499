// Looking at processes from outside, as a person with a task manager would.
#pragma once

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace dorv::testing {

// True when the process is gone or a zombie.
inline bool process_gone(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// Waits, within a generous bound, for the process to end.
inline bool process_ends(const std::string& pid_text,
                         std::chrono::milliseconds within = std::chrono::seconds(5)) {
  if (pid_text.empty()) return false;
  const long pid = std::stol(pid_text);
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The calling process's resident set size.
inline long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

}  // namespace dorv::testing
