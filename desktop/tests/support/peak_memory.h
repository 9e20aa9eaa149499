// The peak of this process's resident memory, for tests that must show that
// something of any size went through without being kept (Linux).
#pragma once

#include <fstream>
#include <string>

namespace dorv::testing {

// In KiB, since the process started or the peak was last reset.
inline long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Makes the present resident size the peak, so that what earlier tests of
// the same process used does not hide what comes next.
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace dorv::testing
