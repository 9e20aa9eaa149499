// The server job with real stand-in servers.
#include "platform/job.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/standin.h"

namespace dorv {
namespace {

using testing::process_gone;

TEST(ServerJob, EndingAllProcessesLeavesTheJobUsable) {
  testing::StandinServer standin;
  standin.sleeps();
  auto job = platform::ServerJob::create();
  ASSERT_TRUE(job.ok()) << error_text(job);
  auto sink = platform::open_null_device();
  ASSERT_TRUE(sink.ok());
  platform::Command command = standin.command();
  command.standard_output = &sink.value();
  command.standard_error = &sink.value();

  auto first = job->start(command);
  ASSERT_TRUE(first.ok()) << first.failure().description;
  job->end_all_processes();
  EXPECT_TRUE(process_gone(static_cast<long>(first->id)));
  auto exit_code = job->wait(first.value());
  ASSERT_TRUE(exit_code.ok()) << error_text(exit_code);
  EXPECT_EQ(exit_code.value(), testing::ended_by_its_job);

  auto second = job->start(command);
  ASSERT_TRUE(second.ok()) << second.failure().description;
  EXPECT_FALSE(process_gone(static_cast<long>(second->id)));
}

}  // namespace
}  // namespace dorv
