// What the window answers a page that asks for a web permission, with the
// program's own rule of which pages may notify, read by each edition's own
// URL parser from the origins as the engines hand them over.
#include <gtest/gtest.h>

#include <string>

#include "platform/window_policy.h"
#include "startup/navigation.h"
#include "support/navigation_cases.h"

namespace dorv::platform {
namespace {

constexpr std::uint16_t port = testing::navigation_port;

WindowSettings program_settings() {
  WindowSettings settings;
  settings.may_notify = [](const Url& page) { return dorv::may_notify(page, port); };
  return settings;
}

struct Asked {
  const char* origin;
  PermissionAnswer notifications;
  PermissionAnswer multiple_downloads;
};

TEST(AnswerPermission, NotificationsAndSeveralDownloadsForTheServersOwnPagesAlone) {
  using enum PermissionAnswer;
  const Asked table[] = {
      // The server's own: its origin, as WebView2 gives it, or its page, as
      // WebKitGTK's view has it.
      {"http://127.0.0.1:4321", grant, grant},
      {"http://127.0.0.1:4321/", grant, grant},
      {"http://127.0.0.1:4321/conversa/7", grant, grant},
      // Another server on this machine, another port, the web.
      {"http://127.0.0.1:4322", deny, engine_default},
      {"http://localhost:4321", deny, engine_default},
      {"https://127.0.0.1:4321", deny, engine_default},
      {"https://example.com", deny, engine_default},
      // A sandboxed frame's opaque origin, an empty document, nothing at all.
      {"null", deny, engine_default},
      {"about:srcdoc", deny, engine_default},
      {"about:blank", deny, engine_default},
      {"", deny, engine_default},
  };
  const WindowSettings settings = program_settings();
  for (const auto& asked : table) {
    EXPECT_EQ(answer_permission(settings, PagePermission::notifications, asked.origin), asked.notifications)
        << asked.origin;
    EXPECT_EQ(answer_permission(settings, PagePermission::multiple_downloads, asked.origin),
              asked.multiple_downloads)
        << asked.origin;
    // The camera, the microphone, the clipboard and the rest: the engine's.
    EXPECT_EQ(answer_permission(settings, PagePermission::other, asked.origin), engine_default)
        << asked.origin;
  }
}

// A window whose settings let no page notify grants nothing.
TEST(AnswerPermission, WithoutARuleNothingIsGranted) {
  const WindowSettings settings;
  EXPECT_EQ(answer_permission(settings, PagePermission::notifications, "http://127.0.0.1:4321/"),
            PermissionAnswer::deny);
  EXPECT_EQ(answer_permission(settings, PagePermission::multiple_downloads, "http://127.0.0.1:4321/"),
            PermissionAnswer::engine_default);
}

}  // namespace
}  // namespace dorv::platform
