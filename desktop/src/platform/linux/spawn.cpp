#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/linux/errno_text.h"
#include "platform/linux/spawn_support.h"

extern char** environ;

namespace dorv::platform {
namespace {

constexpr int first_free_descriptor = 3;

// A stream the caller handed over, or /dev/null when it handed none. A
// descriptor below 3 is first copied above them, so that putting one standard
// stream in place can never overwrite the source of another.
struct StandardStream {
  int source = -1;  // -1: the null device
  File lifted;

  static Result<StandardStream> of(const File* file) {
    if (file == nullptr || !file->valid()) return StandardStream{};
    int descriptor = static_cast<int>(file->native());
    if (descriptor >= first_free_descriptor) return StandardStream{descriptor, File()};
    int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, first_free_descriptor);
    if (copy < 0) return error(errno_text(errno));
    return StandardStream{copy, File(copy)};
  }

  void place(spawn_support::SpawnActions& actions, int target) const {
    if (source < 0) {
      actions.open(target, "/dev/null", O_WRONLY);
    } else {
      actions.duplicate(source, target);
    }
  }
};

}  // namespace

Result<pid_t> start_process(const Command& command, ProcessGroup group) {
  auto output = StandardStream::of(command.standard_output);
  if (!output) return output.failure();
  auto errors = StandardStream::of(command.standard_error);
  if (!errors) return errors.failure();

  spawn_support::SpawnActions actions;
  output->place(actions, STDOUT_FILENO);
  errors->place(actions, STDERR_FILENO);
  actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
  std::string folder = command.working_folder ? command.working_folder->string() : std::string();
  if (!folder.empty()) actions.change_folder(folder.c_str());
  actions.close_from(first_free_descriptor);
  if (actions.error() != 0) return error(errno_text(actions.error()));

  spawn_support::SpawnAttributes attributes;
  attributes.unblock_all_signals();
  attributes.default_signals({SIGPIPE, SIGINT, SIGHUP});
  if (group == ProcessGroup::own) attributes.own_process_group();
  if (attributes.error() != 0) return error(errno_text(attributes.error()));

  auto arguments = spawn_support::c_strings(&command.program, command.arguments);
  std::vector<char*> entries;
  if (command.environment) entries = spawn_support::c_strings(nullptr, command.environment->entries());
  char** environment = command.environment ? entries.data() : environ;

  pid_t pid = 0;
  int failure = posix_spawnp(&pid, command.program.c_str(), actions.get(), attributes.get(), arguments.data(),
                             environment);
  if (failure != 0) return error(errno_text(failure));
  return pid;
}

}  // namespace dorv::platform
