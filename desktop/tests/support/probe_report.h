// What the job_probe program reports about the world its parent gave it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "platform/file.h"

namespace dorv::testing {

// Everything left to read in `file`.
inline std::string read_to_end(platform::File& file) {
  std::string content;
  std::array<char, 4096> buffer;
  for (;;) {
    auto count = platform::read_some(file, buffer);
    if (!count.ok()) ADD_FAILURE() << error_text(count);
    if (!count.ok() || count.value() == 0) return content;
    content.append(buffer.data(), count.value());
  }
}

// The probe ran in `folder` with DORV_JOB_PROBE="valor ç", stdin and stderr
// on the null device, and no descriptor beyond the standard three.
inline void expect_clean_start(const std::string& report, const std::filesystem::path& folder) {
  using ::testing::HasSubstr;
  EXPECT_THAT(report, HasSubstr("cwd=" + folder.string() + "\n"));
  EXPECT_THAT(report, HasSubstr("env=valor ç\n"));
  EXPECT_THAT(report, HasSubstr("stdin=/dev/null\n"));
  EXPECT_THAT(report, HasSubstr("stdin-bytes=0\n"));
  EXPECT_THAT(report, HasSubstr("stderr=/dev/null\n"));
  EXPECT_THAT(report, HasSubstr("fds=0,1,2\n"));
}

}  // namespace dorv::testing
