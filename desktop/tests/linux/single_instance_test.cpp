// The single-instance guard between real processes: each start is a run of
// the second_instance_start helper with its own runtime folder, so tests never meet the
// instance of a person using the machine.
#include "platform/single_instance.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "support/temp_folder.h"

extern char** environ;

namespace dorv {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempFolder;
using Clock = std::chrono::steady_clock;

constexpr auto generous = 20s;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

struct PipeEnds {
  Descriptor read;
  Descriptor write;
};

PipeEnds new_pipe() {
  int ends[2];
  EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (std::size_t end; (end = line.find(separator, begin)) != std::string::npos; begin = end + 1) {
    parts.push_back(line.substr(begin, end - begin));
  }
  parts.push_back(line.substr(begin));
  return parts;
}

std::filesystem::path helper_program() {
  auto folder = platform::executable_folder();
  EXPECT_TRUE(folder.ok());
  return folder.value() / "second_instance_start";
}

struct StartOptions {
  std::vector<std::string> arguments;
  std::filesystem::path working_folder = "/";
  std::map<std::string, std::string> environment;  // on top of the test's own
  const Descriptor* gate = nullptr;  // released when it reaches end of file
};

StartOptions with_arguments(std::vector<std::string> arguments) {
  StartOptions options;
  options.arguments = std::move(arguments);
  return options;
}

// One run of second_instance_start, ended and reaped when it goes out of scope.
class Start {
 public:
  Start(const std::filesystem::path& runtime_folder, const StartOptions& options) {
    PipeEnds input = new_pipe();
    PipeEnds output = new_pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.write.get(), STDOUT_FILENO);
    if (options.gate) posix_spawn_file_actions_adddup2(&actions, options.gate->get(), 3);
    posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());

    auto environment = environment_for(runtime_folder, options);
    std::vector<char*> environment_pointers;
    environment_pointers.reserve(environment.size() + 1);
    for (auto& entry : environment) environment_pointers.push_back(entry.data());
    environment_pointers.push_back(nullptr);
    std::string program = helper_program().string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> arguments = options.arguments;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const int failure =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failure, 0) << std::strerror(failure);
    if (failure != 0) pid_ = -1;
    input_ = std::move(input.write);
    output_ = std::move(output.read);
  }

  Start(const Start&) = delete;
  Start& operator=(const Start&) = delete;

  ~Start() {
    if (pid_ > 0 && !exit_code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // The next line the start printed, or nothing within `within`.
  std::optional<std::string> next_line(std::chrono::milliseconds within = generous) {
    const auto deadline = Clock::now() + within;
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd readable{output_.get(), POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t count = read(output_.get(), chunk, sizeof chunk);
      if (count <= 0) return {};
      buffered_.append(chunk, static_cast<std::size_t>(count));
    }
  }

  // Its exit code once it ends by itself within `within`.
  std::optional<int> exit_code(std::chrono::milliseconds within = generous) {
    const auto deadline = Clock::now() + within;
    while (!exit_code_ && pid_ > 0 && Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return exit_code_;
  }

  // Ends a first instance the way the test's helper knows: its input ends.
  std::optional<int> finish() {
    input_.close();
    return exit_code();
  }

  void kill_now() {
    kill(pid_, SIGKILL);
    exit_code();
  }

 private:
  static std::vector<std::string> environment_for(const std::filesystem::path& runtime_folder,
                                                  const StartOptions& options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables.erase("XDG_ACTIVATION_TOKEN");
    variables.erase("DESKTOP_STARTUP_ID");
    variables["XDG_RUNTIME_DIR"] = runtime_folder.string();
    if (options.gate) variables["SI_GATE_FD"] = "3";
    for (const auto& [name, value] : options.environment) variables[name] = value;
    std::vector<std::string> entries;
    entries.reserve(variables.size());
    for (const auto& [name, value] : variables)
      entries.push_back(std::string(name).append("=").append(value));
    return entries;
  }

  pid_t pid_ = -1;
  Descriptor input_;
  Descriptor output_;
  std::string buffered_;
  std::optional<int> exit_code_;
};

std::optional<std::filesystem::path> socket_in(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".sock") return entry.path();
  }
  return std::nullopt;
}

// A peer that speaks to the running instance without being a start.
void send_raw(const std::filesystem::path& socket_path, const std::string& bytes) {
  Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  shutdown(socket.get(), SHUT_WR);
  // The instance drops a request it cannot read: no acknowledgement comes.
  char answer;
  EXPECT_EQ(recv(socket.get(), &answer, 1, 0), 0);
}

std::string little_endian(std::uint32_t number) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((number >> shift) & 0xff);
  return bytes;
}

TEST(SingleInstance, SecondInstancesHandTheirCommandLineFolderAndTokenToTheFirst) {
  TempFolder runtime;
  TempFolder elsewhere;
  Start first(runtime.path(), {});
  ASSERT_EQ(first.next_line(), "first");

  struct Case {
    std::map<std::string, std::string> environment;
    std::string expected_token;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"XDG_ACTIVATION_TOKEN", "wayland-token-1"}}, "wayland-token-1"},
      {{{"DESKTOP_STARTUP_ID", "launcher-42_TIME123456"}}, "launcher-42_TIME123456"},
      {{{"XDG_ACTIVATION_TOKEN", "wayland-token-2"}, {"DESKTOP_STARTUP_ID", "x11-id"}}, "wayland-token-2"},
  };
  for (const auto& [environment, expected_token] : cases) {
    SCOPED_TRACE(expected_token);
    StartOptions options = with_arguments({"--abrir", "pasta com espaço/ação", ""});
    options.working_folder = elsewhere.path();
    options.environment = environment;
    Start second(runtime.path(), options);
    EXPECT_EQ(second.next_line(), "handed_over");
    EXPECT_EQ(second.exit_code(), 0);
    const auto delivery = first.next_line();
    ASSERT_TRUE(delivery);
    EXPECT_THAT(split(*delivery, '\t'),
                ElementsAre("delivery", helper_program().string(), "--abrir", "pasta com espaço/ação", "",
                            elsewhere.path().string(), expected_token));
  }
  EXPECT_EQ(first.finish(), 0);
}

TEST(SingleInstance, TenSimultaneousStartsGiveExactlyOneFirst) {
  TempFolder runtime;
  PipeEnds gate = new_pipe();
  std::vector<std::unique_ptr<Start>> starts;
  for (int index = 0; index < 10; ++index) {
    StartOptions options = with_arguments({std::to_string(index)});
    options.gate = &gate.read;
    starts.push_back(std::make_unique<Start>(runtime.path(), options));
  }
  gate.write.close();  // every start waits for this end of file, then claims at once

  Start* first = nullptr;
  std::set<std::string> handed_over;
  for (int index = 0; index < 10; ++index) {
    const auto role = starts[index]->next_line();
    ASSERT_TRUE(role) << "start " << index << " said nothing";
    if (*role == "first") {
      EXPECT_EQ(first, nullptr) << "two starts became first";
      first = starts[index].get();
    } else {
      EXPECT_EQ(role, "handed_over");
      EXPECT_EQ(starts[index]->exit_code(), 0);
      handed_over.insert(std::to_string(index));
    }
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(handed_over.size(), 9u);

  std::set<std::string> delivered;
  for (std::size_t count = 0; count < handed_over.size(); ++count) {
    const auto delivery = first->next_line();
    ASSERT_TRUE(delivery) << "only " << count << " second instances arrived";
    const auto fields = split(*delivery, '\t');
    ASSERT_EQ(fields.size(), 5u) << *delivery;
    delivered.insert(fields[2]);
  }
  EXPECT_EQ(delivered, handed_over);
  EXPECT_EQ(first->finish(), 0);
}

TEST(SingleInstance, RuntimeFolderOthersCanChangeIsRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    bool owned_by_someone_else;
  };
  const Case cases[] = {
      {"group can write", 0770, false},
      {"others can write", 0707, false},
      {"shared like /tmp", 01777, false},
      {"someone else's", 0700, true},
  };
  for (const auto& [name, mode, owned_by_someone_else] : cases) {
    SCOPED_TRACE(name);
    if (owned_by_someone_else && getuid() != 0) continue;  // only root can hand a folder over
    TempFolder runtime;
    ASSERT_EQ(chmod(runtime.path().c_str(), mode), 0);
    if (owned_by_someone_else) {
      ASSERT_EQ(chown(runtime.path().c_str(), 65534, 65534), 0);
    }

    Start start(runtime.path(), {});
    const auto said = start.next_line();
    ASSERT_TRUE(said);
    EXPECT_THAT(*said, StartsWith("error\t"));
    EXPECT_THAT(*said, HasSubstr(runtime.path().string()));
    EXPECT_EQ(start.exit_code(), 2);
    EXPECT_FALSE(socket_in(runtime.path())) << "a socket was made in an unsafe folder";
  }
}

TEST(SingleInstance, MissingRuntimeFolderIsCreatedPrivate) {
  TempFolder home;
  const auto runtime = home.path() / "run" / "user";
  Start first(runtime, {});
  ASSERT_EQ(first.next_line(), "first");
  struct stat info {};
  ASSERT_EQ(stat(runtime.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(first.finish(), 0);
}

TEST(SingleInstance, SocketLeftByAKilledFirstDoesNotBlockTheNextFirst) {
  TempFolder runtime;
  {
    Start killed(runtime.path(), {});
    ASSERT_EQ(killed.next_line(), "first");
    killed.kill_now();
  }
  ASSERT_TRUE(socket_in(runtime.path())) << "the killed instance left no socket behind";

  Start next(runtime.path(), {});
  ASSERT_EQ(next.next_line(), "first");
  Start later(runtime.path(), with_arguments({"depois"}));
  EXPECT_EQ(later.next_line(), "handed_over");
  const auto delivery = next.next_line();
  ASSERT_TRUE(delivery);
  EXPECT_THAT(*delivery, HasSubstr("\tdepois\t"));
  EXPECT_EQ(next.finish(), 0);
}

TEST(SingleInstance, BrokenRequestsAreDroppedAndTheInstanceKeepsListening) {
  TempFolder runtime;
  Start first(runtime.path(), {});
  ASSERT_EQ(first.next_line(), "first");
  const auto socket_path = socket_in(runtime.path());
  ASSERT_TRUE(socket_path);

  const std::string one_field = little_endian(1) + little_endian(3) + "abc";
  const std::string broken[] = {
      little_endian(0xffffffff),  // larger than any command line
      little_endian(100) + "short",  // ends before its length
      little_endian(4) + little_endian(0x40000000),  // more arguments than bytes
      little_endian(one_field.size()) + one_field,  // no folder, no token
      little_endian(15) + little_endian(0) + little_endian(0) + little_endian(0) + "!!!",  // trailing bytes
  };
  for (const auto& bytes : broken) send_raw(*socket_path, bytes);
  EXPECT_FALSE(first.next_line(500ms)) << "a broken request was delivered";

  Start later(runtime.path(), with_arguments({"ainda-escuta"}));
  EXPECT_EQ(later.next_line(), "handed_over");
  const auto delivery = first.next_line();
  ASSERT_TRUE(delivery);
  EXPECT_THAT(*delivery, HasSubstr("\tainda-escuta\t"));
  EXPECT_EQ(first.finish(), 0);
}

// A running instance that cannot be reached keeps its session: the later
// start waits at most ten seconds, then ends as if handed over. Both cases
// run side by side to share the wait.
TEST(SingleInstance, ASecondInstanceGivesUpAfterTenSecondsWhenTheFirstCannotBeReached) {
  struct Case {
    const char* name;
    std::function<void(const Start& first, const std::filesystem::path& runtime)> sabotage;
  };
  const Case cases[] = {
      {"the first does not answer",
       [](const Start& first, const std::filesystem::path&) { kill(first.pid(), SIGSTOP); }},
      {"the socket file is gone",
       [](const Start&, const std::filesystem::path& runtime) {
         std::filesystem::remove(socket_in(runtime).value());
       }},
  };
  struct Run {
    TempFolder runtime;
    std::unique_ptr<Start> first;
    std::unique_ptr<Start> later;
  };
  std::vector<std::unique_ptr<Run>> runs;
  const auto began = Clock::now();
  for (const auto& [name, sabotage] : cases) {
    auto run = std::make_unique<Run>();
    run->first = std::make_unique<Start>(run->runtime.path(), StartOptions{});
    ASSERT_EQ(run->first->next_line(), "first") << name;
    sabotage(*run->first, run->runtime.path());
    run->later = std::make_unique<Start>(run->runtime.path(), with_arguments({"sem-resposta"}));
    runs.push_back(std::move(run));
  }
  for (std::size_t index = 0; index < runs.size(); ++index) {
    SCOPED_TRACE(cases[index].name);
    EXPECT_EQ(runs[index]->later->next_line(30s), "handed_over");
    EXPECT_EQ(runs[index]->later->exit_code(30s), 0);
    const auto waited = Clock::now() - began;
    EXPECT_GE(waited, 8s);
    EXPECT_LE(waited, 25s);
    kill(runs[index]->first->pid(), SIGCONT);
    EXPECT_EQ(runs[index]->first->finish(), 0);
  }
}

}  // namespace
}  // namespace dorv
