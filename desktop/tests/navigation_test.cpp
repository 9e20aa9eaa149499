#include "startup/navigation.h"

#include <gtest/gtest.h>

#include "support/navigation_cases.h"
#include "support/recording_shell.h"

namespace dorv {
namespace {

constexpr std::uint16_t port = testing::navigation_port;

platform::Url url(const std::string& text) {
  auto parsed = platform::parse_url(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : platform::Url{};
}

TEST(ClassifyNavigation, OnlyTheServersOwnPagesStay) {
  for (const auto& [text, verdict] : testing::navigation_cases()) {
    EXPECT_EQ(classify_navigation(url(text), port), verdict) << text;
  }
  EXPECT_EQ(classify_navigation(platform::Url{}, port), NavigationVerdict::refuse);
}

TEST(ClassifyNavigation, TextsNoEngineHandsOverNeverStay) {
  for (const auto& text : testing::never_stay()) {
    const auto parsed = platform::parse_url(text);
    EXPECT_TRUE(!parsed.ok() || classify_navigation(parsed.value(), port) != NavigationVerdict::stay) << text;
  }
}

// Found by fuzzing: the parser saw only the part before a NUL, so this
// address stayed while its text went on past the server's own.
TEST(ParseUrl, ANulInsideIsRefused) {
  using namespace std::string_literals;
  for (const std::string& text :
       {"http://127.0.0.1:80\0\0/"s, "http://127.0.0.1:4321\0@example.com/"s, "\0"s}) {
    const auto parsed = platform::parse_url(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(error_text(parsed), "endereço inválido");
  }
}

TEST(OnNavigation, WebAddressesGoToTheBrowserAndTheWindowStays) {
  testing::RecordingShell shell;
  EXPECT_TRUE(on_navigation(shell.handle(), url("http://127.0.0.1:4321/a"), port));
  EXPECT_FALSE(on_navigation(shell.handle(), url("https://example.com/b"), port));
  EXPECT_FALSE(on_navigation(shell.handle(), url("mailto:x@example.com"), port));
  // Empty documents a page makes for itself have no address to govern.
  EXPECT_TRUE(on_navigation(shell.handle(), url("about:blank"), port));
  EXPECT_TRUE(on_navigation(shell.handle(), url("about:srcdoc"), port));
  EXPECT_EQ(shell.opened_in_browser(), std::vector<std::string>{"https://example.com/b"});
}

TEST(OnNewWindow, NoWindowAndOnlyWebAddressesOutside) {
  testing::RecordingShell shell;
  on_new_window(shell.handle(), url("http://127.0.0.1:4321/a"), port);
  on_new_window(shell.handle(), url("http://localhost:4321/a"), port);
  on_new_window(shell.handle(), url("file:///tmp"), port);
  EXPECT_EQ(shell.opened_in_browser(), std::vector<std::string>{"http://localhost:4321/a"});
  EXPECT_TRUE(shell.windows().empty());
}

// The one permission a page is granted: its own server's pages alone, never
// an empty document a page made (a sandboxed frame's opaque origin is one).
TEST(MayNotify, OnlyTheServersOwnPages) {
  for (const auto& [text, verdict] : testing::navigation_cases()) {
    EXPECT_EQ(may_notify(url(text), port), verdict == NavigationVerdict::stay) << text;
  }
  EXPECT_FALSE(may_notify(url("about:srcdoc"), port));
  EXPECT_FALSE(may_notify(url("about:blank"), port));
  EXPECT_FALSE(may_notify(platform::Url{}, port));
}

}  // namespace
}  // namespace dorv
