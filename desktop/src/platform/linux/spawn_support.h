// Owned posix_spawn settings and the few helpers every starter of processes
// here shares: the shell's short-lived tools, the job keeper's launch and the
// keeper's servers. A threaded program never forks without exec, so all of
// them start through posix_spawn.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <string>
#include <vector>

namespace dorv::spawn_support {

// Steps applied in the child between its start and the exec. The first step
// that cannot be recorded is remembered, so a caller adds them all and checks
// once.
class SpawnActions {
 public:
  SpawnActions() { note(posix_spawn_file_actions_init(&actions_)); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  void duplicate(int from, int to) { note(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
  void open(int descriptor, const char* path, int flags) {
    note(posix_spawn_file_actions_addopen(&actions_, descriptor, path, flags, 0));
  }
  void change_folder(const char* path) { note(posix_spawn_file_actions_addchdir_np(&actions_, path)); }
  // A descriptor someone forgot to mark close-on-exec still stops here.
  void close_from(int descriptor) { note(posix_spawn_file_actions_addclosefrom_np(&actions_, descriptor)); }

  int error() const { return error_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  void note(int result) {
    if (error_ == 0) error_ = result;
  }
  posix_spawn_file_actions_t actions_;
  int error_ = 0;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { note(posix_spawnattr_init(&attributes_)); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The spawning thread may block signals; the child starts with none blocked.
  void unblock_all_signals() {
    sigset_t none;
    sigemptyset(&none);
    note(posix_spawnattr_setsigmask(&attributes_, &none));
    add_flags(POSIX_SPAWN_SETSIGMASK);
  }
  // Ignored signals stay ignored across exec unless they are reset here.
  void default_signals(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int each : signals) sigaddset(&set, each);
    note(posix_spawnattr_setsigdefault(&attributes_, &set));
    add_flags(POSIX_SPAWN_SETSIGDEF);
  }
  void own_process_group() {
    note(posix_spawnattr_setpgroup(&attributes_, 0));
    add_flags(POSIX_SPAWN_SETPGROUP);
  }

  int error() const { return error_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  void add_flags(short flags) {
    flags_ = static_cast<short>(flags_ | flags);
    note(posix_spawnattr_setflags(&attributes_, flags_));
  }
  void note(int result) {
    if (error_ == 0) error_ = result;
  }
  posix_spawnattr_t attributes_;
  short flags_ = 0;
  int error_ = 0;
};

// A null-terminated array of pointers into `first` and `rest`, which must
// outlive it; the form exec wants for arguments and environments.
inline std::vector<char*> c_strings(const std::string* first, const std::vector<std::string>& rest) {
  std::vector<char*> pointers;
  pointers.reserve(rest.size() + 2);
  if (first != nullptr) pointers.push_back(const_cast<char*>(first->c_str()));
  for (const auto& text : rest) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The exit code of a wait status: the code itself, or 128+N for signal N.
inline int exit_code_of(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Waits for that one child; the errno value on failure, 0 on success.
inline int wait_for_child(pid_t pid, int& status) {
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace dorv::spawn_support
