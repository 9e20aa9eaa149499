// The token goes only to a socket of the person's own: a port taken by
// another local user (here `nobody`) hears nothing of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "supervisor/control.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

const std::string token(48, 'c');

struct PipeClose {
  void operator()(FILE* pipe) const { pclose(pipe); }
};

// A listener of the given user's on `host`, recording into `record`, alive
// until it goes out of scope (its standard input then ends it).
struct Listener {
  std::unique_ptr<FILE, PipeClose> output;
  std::uint16_t port = 0;
};

Listener listen_as(bool stranger, const std::string& host, const std::filesystem::path& record) {
  const std::string as = stranger ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string command = "exec " + as + "node " + DORV_TEST_FIXTURES + "/recording_listener.mjs '" +
                              host + "' '" + record.string() + "'";
  Listener listener{std::unique_ptr<FILE, PipeClose>(popen(command.c_str(), "r")), 0};
  unsigned port = 0;
  if (listener.output && std::fscanf(listener.output.get(), "%u", &port) == 1) {
    listener.port = static_cast<std::uint16_t>(port);
  }
  return listener;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(OwnServerCheck, TheTokenReachesOnlyASocketOfThePersonsOwn) {
  struct Case {
    const char* what;
    bool stranger;
    const char* host;
  };
  const Case cases[] = {
      {"the person's own listener", false, "127.0.0.1"},
      {"the person's own listener on every IPv6 and IPv4 address", false, "::"},
      {"another user's listener", true, "127.0.0.1"},
      {"another user's listener on every IPv6 and IPv4 address", true, "::"},
  };
  if (getuid() != 0) GTEST_SKIP() << "another user's listener needs root to start";
  testing::TempFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);  // the stranger records here
  for (const auto& [what, stranger, host] : cases) {
    const auto record = folder.path() / (std::string(stranger ? "stranger" : "own") + host + ".log");
    const Listener listener = listen_as(stranger, host, record);
    ASSERT_NE(listener.port, 0) << what;
    const auto answer = control_request(listener.port, token, "GET", "/api/atividade");
    if (stranger) {
      ASSERT_FALSE(answer) << what;
      EXPECT_NE(
          error_text(answer).find("servidor não confirmado: a porta pertence a outro usuário (uid 65534)"),
          std::string::npos)
          << what << ": " << error_text(answer);
      EXPECT_EQ(contents(record), "") << what;
    } else {
      ASSERT_TRUE(answer) << what << ": " << error_text(answer);
      EXPECT_NE(contents(record).find("X-Dorv-Token: " + token), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace dorv
