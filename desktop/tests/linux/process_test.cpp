// Short-lived processes started, waited for and reaped by the caller.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "support/probe_report.h"
#include "support/temp_folder.h"

namespace dorv::platform {
namespace {

using ::testing::HasSubstr;

Command shell(const std::string& script) {
  Command command;
  command.program = "sh";
  command.arguments = {"-c", script};
  return command;
}

TEST(RunAndWait, GivesTheExitCodeOr128PlusTheSignal) {
  struct Case {
    const char* script;
    ExitCode expected;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 75", 75},
      {"exit 255", 255},
      {"kill -KILL $$", 128 + 9},
      {"kill -TERM $$", 128 + 15},
  };
  for (const auto& each : cases) {
    auto code = run_and_wait(shell(each.script));
    ASSERT_TRUE(code.ok()) << each.script << ": " << error_text(code);
    EXPECT_EQ(code.value(), each.expected) << each.script;
  }
}

TEST(RunAndWait, ASignalTheCallerIgnoresIsNotIgnoredByTheProcess) {
  auto previous = signal(SIGPIPE, SIG_IGN);
  auto code = run_and_wait(shell("kill -PIPE $$"));
  signal(SIGPIPE, previous);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 128 + SIGPIPE);
}

TEST(RunAndWait, AProcessThatCannotStartIsAnErrorWithTheSystemsReason) {
  Command missing_program;
  missing_program.program = "dorv-no-such-program";
  auto code = run_and_wait(missing_program);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(error_text(code), "No such file or directory");

  Command missing_folder = shell("exit 0");
  missing_folder.working_folder = "/nonexistent/dorv-no-such-folder";
  code = run_and_wait(missing_folder);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(error_text(code), "No such file or directory");
}

TEST(RunAndWait, TheProcessGetsItsFolderItsEnvironmentNullStreamsAndNoOtherDescriptor) {
  dorv::testing::TempFolder folder;
  // Left inheritable on purpose: the process must not get it all the same.
  const int careless = open("/dev/null", O_RDONLY);
  ASSERT_GE(careless, 0);
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.ok());
  Command probe;
  probe.program = (executable_folder().value() / "job_probe").string();
  probe.arguments = {"DORV_JOB_PROBE"};
  probe.working_folder = folder.path();
  probe.environment = Environment::current();
  probe.environment->set("DORV_JOB_PROBE", "valor ç");
  probe.standard_output = &pipe->write;

  auto code = run_and_wait(probe);
  close(careless);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(code.value(), 0);
  pipe->write.close();
  const std::string report = testing::read_to_end(pipe->read);

  testing::expect_clean_start(report, folder.path());
}

TEST(RunAndWait, StreamsHeldInTheLowDescriptorsReachTheRightPlaces) {
  // A caller whose own standard streams were reused for files: output and
  // error arrive crossed over in descriptors 2 and 1.
  dorv::testing::TempFolder folder;
  const int saved_output = dup(STDOUT_FILENO);
  const int saved_error = dup(STDERR_FILENO);
  ASSERT_GE(saved_output, 0);
  ASSERT_GE(saved_error, 0);
  auto output = create_truncated(folder / "output");
  auto errors = create_truncated(folder / "errors");
  ASSERT_TRUE(output.ok() && errors.ok());
  dup2(static_cast<int>(output->native()), STDERR_FILENO);
  dup2(static_cast<int>(errors->native()), STDOUT_FILENO);
  File output_in_2(STDERR_FILENO);
  File errors_in_1(STDOUT_FILENO);
  Command command = shell("echo out; echo err >&2");
  command.standard_output = &output_in_2;
  command.standard_error = &errors_in_1;

  auto code = run_and_wait(command);

  output_in_2.release();
  errors_in_1.release();
  dup2(saved_output, STDOUT_FILENO);
  dup2(saved_error, STDERR_FILENO);
  close(saved_output);
  close(saved_error);
  ASSERT_TRUE(code.ok()) << error_text(code);
  EXPECT_EQ(dorv::testing::read_file(folder / "output"), "out\n");
  EXPECT_EQ(dorv::testing::read_file(folder / "errors"), "err\n");
}

TEST(RunAndCapture, ReadsBothStreamsWhole) {
  // Several MiB on standard error before any on standard output: reading one
  // stream to its end before the other would leave both processes waiting.
  const std::size_t size = std::size_t{6} * 1024 * 1024;
  Command command = shell(
      "head -c 6291456 /dev/zero | tr '\\0' e >&2;"
      "head -c 6291456 /dev/zero | tr '\\0' o;"
      "printf fim >&2; exit 5");
  auto run = run_and_capture(command);
  ASSERT_TRUE(run.ok()) << error_text(run);
  EXPECT_EQ(run->exit_code, 5);
  EXPECT_EQ(run->standard_output.size(), size);
  EXPECT_EQ(run->standard_output.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(run->standard_error.size(), size + 3);
  EXPECT_EQ(run->standard_error.find_first_not_of('e'), size);
  EXPECT_EQ(run->standard_error.substr(size), "fim");
}

TEST(RunAndCapture, GivesTheExitCodeAndKeepsTheStreamsApart) {
  struct Case {
    const char* script;
    ExitCode code;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {"exit 0", 0, "", ""},
      {"printf 'a\\0b'; printf 'ç\\n' >&2; exit 3", 3, std::string("a\0b", 3), "ç\n"},
      {"echo antes; kill -KILL $$", 128 + 9, "antes\n", ""},
      // Standard input is the null device: nothing to read, no waiting.
      {"cat; echo \"lido: $(wc -c)\" >&2", 0, "", "lido: 0\n"},
  };
  for (const auto& each : cases) {
    auto run = run_and_capture(shell(each.script));
    ASSERT_TRUE(run.ok()) << each.script << ": " << error_text(run);
    EXPECT_EQ(run->exit_code, each.code) << each.script;
    EXPECT_EQ(run->standard_output, each.output) << each.script;
    EXPECT_EQ(run->standard_error, each.errors) << each.script;
  }
}

TEST(RunAndCapture, RunsInTheGivenFolderAndIgnoresTheCommandsOwnStreams) {
  dorv::testing::TempFolder folder;
  auto elsewhere = create_truncated(folder / "elsewhere");
  ASSERT_TRUE(elsewhere.ok());
  Command command = shell("pwd; echo erro >&2");
  command.working_folder = folder.path();
  command.standard_output = &elsewhere.value();
  command.standard_error = &elsewhere.value();
  auto run = run_and_capture(command);
  ASSERT_TRUE(run.ok()) << error_text(run);
  EXPECT_EQ(run->standard_output, folder.path().string() + "\n");
  EXPECT_EQ(run->standard_error, "erro\n");
  EXPECT_EQ(dorv::testing::read_file(folder / "elsewhere"), "");
}

TEST(RunAndCapture, AProcessThatCannotStartIsAnErrorWithTheSystemsReason) {
  Command missing_program;
  missing_program.program = "dorv-no-such-program";
  auto run = run_and_capture(missing_program);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(error_text(run), "No such file or directory");
}

}  // namespace
}  // namespace dorv::platform
