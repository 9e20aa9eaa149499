// The small Windows services: secrets, the URL parser, the environment and
// the command line a child is started with.
#include "platform/windows/spawn.h"

#include <shellapi.h>

#include "platform/environment.h"
#include "platform/url.h"
#include "startup/navigation.h"
#include "support.h"
#include "support/navigation_cases.h"

namespace dorv::windows_test {
namespace {

TEST(SecretsTest, AreLowercaseHexAndDifferEachTime) {
  const std::string token = random_hex_secret(24);
  EXPECT_EQ(token.size(), 48u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, random_hex_secret(24));
}

TEST(UrlTest, PortOnlyWhenWrittenOut) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5173/a?b", "http", "127.0.0.1", 5173},
      {"http://127.0.0.1/", "http", "127.0.0.1", std::nullopt},
      {"http://127.0.0.1:80/", "http", "127.0.0.1", 80},
      {"HTTP://LocalHost:0099/", "http", "localhost", 99},
      {"http://[::1]:8/", "http", "::1", 8},
      {"http://[::1]/", "http", "::1", std::nullopt},
      {"mailto:a@b", "mailto", "", std::nullopt},
      {"about:blank", "about", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto url = platform::parse_url(c.text);
    ASSERT_TRUE(url.ok()) << c.text;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
  }
  EXPECT_FALSE(platform::parse_url("http://127.0.0.1:99999/").ok());
  EXPECT_FALSE(platform::parse_url(std::string_view("http://127.0.0.1:5173\0x", 23)).ok());
}

// The navigation table Linux reads with its own parser: urlmon must come to
// the same verdicts.
TEST(UrlTest, TheNavigationTableGetsLinuxsVerdicts) {
  for (const auto& [text, verdict] : testing::navigation_cases()) {
    const auto url = platform::parse_url(text);
    ASSERT_TRUE(url.ok()) << text << ": " << error_text(url);
    EXPECT_EQ(classify_navigation(url.value(), testing::navigation_port), verdict) << text;
    EXPECT_EQ(url->text, text);
  }
}

TEST(UrlTest, TextsNoEngineHandsOverNeverStay) {
  for (const auto& text : testing::never_stay()) {
    const auto url = platform::parse_url(text);
    EXPECT_TRUE(!url.ok() ||
                classify_navigation(url.value(), testing::navigation_port) != NavigationVerdict::stay)
        << text << " read as " << url->scheme << "://" << url->host << ":" << url->port.value_or(0);
  }
}

TEST(EnvironmentTest, NamesIgnoreCase) {
  auto environment = platform::Environment::current();
  environment.set("Dorv_Port", "1");
  environment.set("DORV_PORT", "2");
  EXPECT_EQ(environment.get("dorv_port"), "2");
  std::size_t count = 0;
  for (const auto& entry : environment.entries())
    count += entry.rfind("DORV_PORT=", 0) == 0 || entry.rfind("Dorv_Port=", 0) == 0;
  EXPECT_EQ(count, 1u);
}

TEST(CommandLineTest, EveryArgumentComesBackUnchanged) {
  platform::Command command;
  command.program = "C:\\Program Files\\node\\node.exe";
  command.arguments = {"src/backend/server.mjs", "",           "a b",
                       "quote\"inside",          "trailing\\", "back\\\\\"slash",
                       "C:\\dados ção\\",        "tab\there"};
  const std::wstring line = platform::win32::command_line(command);
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(count, static_cast<int>(command.arguments.size() + 1));
  EXPECT_EQ(platform::win32::utf8(parsed[0]), command.program);
  for (std::size_t i = 0; i < command.arguments.size(); ++i) {
    EXPECT_EQ(platform::win32::utf8(parsed[i + 1]), command.arguments[i]);
  }
  LocalFree(parsed);
}

}  // namespace
}  // namespace dorv::windows_test
