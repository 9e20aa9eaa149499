// A fresh folder below the system's temporary folder, removed with
// everything in it; shared by both editions' tests. `name_part` lets a test
// put characters in the path that need care (spaces, letters beyond ASCII).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "common/text.h"
#include "supervisor/secrets.h"

namespace dorv::testing {

class TempFolder {
 public:
  explicit TempFolder(std::string_view name_part = "") {
    // A name nobody else holds: created here, never found.
    std::error_code failed;
    do {
      path_ = std::filesystem::temp_directory_path() /
              path_from_utf8("dorv-test-" + std::string(name_part) + random_hex_secret(6));
    } while (!std::filesystem::create_directory(path_, failed) && !failed);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / path_from_utf8(name); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace dorv::testing
