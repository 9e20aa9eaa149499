// Started by the job and process tests: reports what it was given, one
// "name=value" line each, on its standard output: working folder, the
// variable named by its first argument, where stdin and stderr lead, what
// stdin holds, and every descriptor it has.
#include <dirent.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string link_of(int descriptor) {
  std::error_code failure;
  auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), failure);
  return failure ? "(none)" : target.string();
}

// The directory stream's own descriptor is left out: it exists only while
// the list is being read.
std::string open_descriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return "(unreadable)";
  std::string list;
  while (dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder)) continue;
    list += (list.empty() ? "" : ",") + std::string(entry->d_name);
  }
  closedir(folder);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code failure;
  auto folder = std::filesystem::current_path(failure);
  const char* value = argc > 1 ? std::getenv(argv[1]) : nullptr;
  std::array<char, 16> input;
  ssize_t read_from_stdin = read(STDIN_FILENO, input.data(), input.size());

  std::printf("cwd=%s\n", folder.c_str());
  std::printf("env=%s\n", value != nullptr ? value : "(unset)");
  std::printf("stdin=%s\n", link_of(STDIN_FILENO).c_str());
  std::printf("stdin-bytes=%zd\n", read_from_stdin);
  std::printf("stderr=%s\n", link_of(STDERR_FILENO).c_str());
  std::printf("fds=%s\n", open_descriptors().c_str());
  return 0;
}
