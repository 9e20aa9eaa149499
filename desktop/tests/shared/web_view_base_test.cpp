// The web view's rules both editions share, driven through an edition of
// the test's own that writes down what the base asks of it: held scripts,
// the renewal after a restart (a script on a page, a navigation on an error
// page), the page's check before close, the page's dialogs and the recovery
// from failed processes. Each edition's own tests show its hooks on its
// engine.
#include "platform/web_view_base.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/session_renewal.h"

namespace dorv::platform {
namespace {

constexpr const char* opened_on = "http://127.0.0.1:4123/__entrada?k=abc";
constexpr const char* root = "http://127.0.0.1:4123/";
constexpr const char* check_address = "http://127.0.0.1:4123/__check";
constexpr const char* entry = "http://127.0.0.1:4123/__entrada?k=def";
constexpr const char* question = "Leave?";

class RecordingEdition final : public WebViewBase {
 public:
  explicit RecordingEdition(std::string opened = opened_on) : WebViewBase(std::move(opened), question) {}

  std::vector<std::string> calls;
  bool loading = false;
  bool navigation_starts = true;
  std::optional<std::string> page_to_ask = check_address;
  std::function<void(MessageAnswer)> person;  // the question open, if any

  using WebViewBase::close_check_starts;
  using WebViewBase::is_close_check;
  using WebViewBase::load_ended;
  using WebViewBase::page_dialog_opened;
  using WebViewBase::page_process_lost;
  using WebViewBase::rebuild_address;

  // The page opens a dialog; what the base answered, once it has.
  std::shared_ptr<std::optional<bool>> dialog(PageDialog kind) {
    auto answered = std::make_shared<std::optional<bool>>();
    page_dialog_opened(kind, [this, answered](bool accept) {
      EXPECT_FALSE(answered->has_value()) << "a dialog answered twice";
      *answered = accept;
      calls.push_back(accept ? "dialog accepted" : "dialog declined");
    });
    return answered;
  }

  void answer(MessageAnswer given) {
    ASSERT_TRUE(person) << "nobody was asked";
    std::exchange(person, nullptr)(given);
  }

 private:
  void run_script_impl(const std::string& script) override { calls.push_back("script " + script); }
  bool navigate_impl(const std::string& address) override {
    calls.push_back("navigate " + address);
    return navigation_starts;
  }
  bool is_loading_impl() const override { return loading; }
  std::optional<std::string> close_check_address_impl() const override { return page_to_ask; }
  void ask_to_leave_impl(const std::string& asked, std::function<void(MessageAnswer)> answered) override {
    calls.push_back("asked " + asked);
    person = std::move(answered);
  }
  void show_impl() override { calls.push_back("show"); }
  void focus_impl() override { calls.push_back("focus"); }
};

std::vector<std::string> after(const std::function<void(RecordingEdition&)>& steps) {
  RecordingEdition edition;
  steps(edition);
  return edition.calls;
}

// A script waits for the load under way, and for the error page a failed
// load goes on to show; a cancelled load, which leaves the page as it was,
// lets it run too.
TEST(WebViewBase, ScriptsWaitForThePageThatLoads) {
  struct Case {
    const char* what;
    std::function<void(RecordingEdition&)> steps;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"nothing loads", [](RecordingEdition& view) { view.run_script("a"); }, {"script a"}},
      {"held while loading",
       [](RecordingEdition& view) {
         view.loading = true;
         view.run_script("a");
         view.run_script("b");
       },
       {}},
      {"run in order once shown",
       [](RecordingEdition& view) {
         view.loading = true;
         view.run_script("a");
         view.run_script("b");
         view.loading = false;
         view.load_ended(LoadEnd::shown);
       },
       {"script a", "script b"}},
      {"a load that ends while the view still loads",
       [](RecordingEdition& view) {
         view.loading = true;
         view.run_script("a");
         view.load_ended(LoadEnd::failed);
       },
       {}},
      {"after a cancelled load",
       [](RecordingEdition& view) {
         view.loading = true;
         view.run_script("a");
         view.loading = false;
         view.load_ended(LoadEnd::cancelled);
       },
       {"script a"}},
      {"run once, not again at the next load",
       [](RecordingEdition& view) {
         view.loading = true;
         view.run_script("a");
         view.loading = false;
         view.load_ended(LoadEnd::shown);
         view.load_ended(LoadEnd::shown);
       },
       {"script a"}},
      {"a plain script on the error page still runs",
       [](RecordingEdition& view) {
         view.load_ended(LoadEnd::failed);
         view.run_script("a");
       },
       {"script a"}},
  };
  for (const auto& [what, steps, calls] : cases) EXPECT_EQ(after(steps), calls) << what;
}

// The renewal is the renewal script on a page, and on an error page a
// navigation to the entry address (the server's root without one). Only a
// load that ended in view says which: a cancelled one (the policy's, the
// page's check) leaves it as it was.
TEST(WebViewBase, TheRenewalIsANavigationOnlyOnAnErrorPage) {
  const std::string renew = "script " + renewal_script(entry);
  const std::string to_entry = std::string("navigate ") + entry;
  struct Case {
    const char* what;
    std::vector<LoadEnd> loads;
    std::string entry_address;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"no load yet", {}, entry, {renew}},
      {"on a page", {LoadEnd::shown}, entry, {renew}},
      {"on an error page", {LoadEnd::failed}, entry, {to_entry}},
      {"on an error page, no entry address", {LoadEnd::failed}, "", {std::string("navigate ") + root}},
      {"a page, then a cancelled navigation", {LoadEnd::shown, LoadEnd::cancelled}, entry, {renew}},
      {"an error page, then a cancelled navigation",
       {LoadEnd::failed, LoadEnd::cancelled},
       entry,
       {to_entry}},
      {"an error page, then a page", {LoadEnd::failed, LoadEnd::shown}, entry, {renew}},
      {"a page, then an error page", {LoadEnd::shown, LoadEnd::failed}, entry, {to_entry}},
  };
  for (const auto& [what, loads, entry_address, calls] : cases) {
    RecordingEdition view;
    for (const LoadEnd end : loads) view.load_ended(end);
    view.renew_and_reload(entry_address);
    EXPECT_EQ(view.calls, calls) << what;
  }
}

// Held, the renewal is decided by the page the load ends on; what is held
// after a navigation waits for the page it leads to.
TEST(WebViewBase, AHeldRenewalIsDecidedWhenItRuns) {
  struct Case {
    const char* what;
    LoadEnd end;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"the load shows a page", LoadEnd::shown, {"script " + renewal_script(entry), "script after"}},
      {"the load fails", LoadEnd::failed, {std::string("navigate ") + entry}},
  };
  for (const auto& [what, end, calls] : cases) {
    RecordingEdition view;
    view.loading = true;
    view.renew_and_reload(entry);
    view.run_script("after");
    view.loading = false;
    view.load_ended(end);
    EXPECT_EQ(view.calls, calls) << what;
    if (end != LoadEnd::failed) continue;
    view.calls.clear();
    view.load_ended(LoadEnd::shown);
    EXPECT_EQ(view.calls, std::vector<std::string>{"script after"}) << what;
  }
}

// The page's check before close: its navigation, stopped as it starts (the
// page let go), or the person's answer to the page's question; no page to
// ask, a navigation that cannot start and a check superseded let go; a page
// that asks too late has its question dropped unseen.
TEST(WebViewBase, ThePagesCheckBeforeClose) {
  using namespace std::chrono_literals;
  const std::string to_check = std::string("navigate ") + check_address;
  const std::string asked = std::string("asked ") + question;
  struct Case {
    const char* what;
    std::function<void(RecordingEdition&, LeaveCheck&)> steps;
    std::optional<bool> outcome;  // nothing: not settled, or not asked (too late)
    std::vector<std::string> calls;
    bool page_to_ask = true;
    bool navigation_starts = true;
  };
  const std::vector<Case> cases = {
      {"its navigation starts",
       [](RecordingEdition& view, LeaveCheck&) {
         EXPECT_TRUE(view.is_close_check(check_address));
         EXPECT_FALSE(view.close_check_starts(root));
         EXPECT_TRUE(view.close_check_starts(check_address));
         EXPECT_FALSE(view.is_close_check(check_address));
       },
       true,
       {to_check}},
      {"the page has not answered yet", [](RecordingEdition&, LeaveCheck&) {}, std::nullopt, {to_check}},
      {"the page asks, the person stays",
       [](RecordingEdition& view, LeaveCheck&) {
         view.dialog(PageDialog::leave_page);
         view.answer(MessageAnswer::no);
       },
       false,
       {to_check, asked, "dialog declined"}},
      {"the page asks, the person closes the box",
       [](RecordingEdition& view, LeaveCheck&) {
         view.dialog(PageDialog::leave_page);
         view.answer(MessageAnswer::dismissed);
       },
       false,
       {to_check, asked, "dialog declined"}},
      {"the page asks, the person leaves, and the navigation is still stopped",
       [](RecordingEdition& view, LeaveCheck&) {
         view.dialog(PageDialog::leave_page);
         view.answer(MessageAnswer::yes);
         EXPECT_TRUE(view.close_check_starts(check_address));
       },
       true,
       {to_check, asked, "dialog accepted"}},
      {"the page asks too late",
       [](RecordingEdition& view, LeaveCheck& check) {
         EXPECT_EQ(check.wait(0ms), std::nullopt);
         view.dialog(PageDialog::leave_page);
       },
       std::nullopt,
       {to_check, "dialog declined"}},
      {"no page to ask", [](RecordingEdition&, LeaveCheck&) {}, true, {}, false},
      {"the navigation cannot start", [](RecordingEdition&, LeaveCheck&) {}, true, {to_check}, true, false},
  };
  for (const auto& [what, steps, outcome, calls, page_to_ask, navigation_starts] : cases) {
    RecordingEdition view;
    if (!page_to_ask) view.page_to_ask = std::nullopt;
    view.navigation_starts = navigation_starts;
    auto check = std::make_shared<LeaveCheck>();
    view.check_page_before_close(check);
    steps(view, *check);
    EXPECT_EQ(check->wait(0ms), outcome) << what;
    EXPECT_EQ(view.calls, calls) << what;
  }
}

// A second check lets the first go; the person's answer to a question the
// first check's page asked then settles only the dialog.
TEST(WebViewBase, ASupersededCheckLetsGo) {
  using namespace std::chrono_literals;
  RecordingEdition view;
  auto first = std::make_shared<LeaveCheck>();
  view.check_page_before_close(first);
  view.dialog(PageDialog::leave_page);
  auto second = std::make_shared<LeaveCheck>();
  view.check_page_before_close(second);
  EXPECT_EQ(first->wait(0ms), true);
  view.answer(MessageAnswer::no);
  EXPECT_TRUE(view.close_check_starts(check_address));
  EXPECT_EQ(second->wait(0ms), true);
}

// Pages get none of the shell's dialogs; the leave-page question, outside
// a check, is the person's to answer, and only Yes leaves.
TEST(WebViewBase, PageDialogs) {
  struct Case {
    const char* what;
    PageDialog dialog;
    std::optional<MessageAnswer> person;  // nothing: not asked
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"alert", PageDialog::alert, std::nullopt, true},
      {"confirm", PageDialog::confirm, std::nullopt, false},
      {"prompt", PageDialog::prompt, std::nullopt, false},
      {"leave, Yes", PageDialog::leave_page, MessageAnswer::yes, true},
      {"leave, No", PageDialog::leave_page, MessageAnswer::no, false},
      {"leave, the box closed", PageDialog::leave_page, MessageAnswer::dismissed, false},
  };
  for (const auto& [what, dialog, person, accepted] : cases) {
    RecordingEdition view;
    auto answered = view.dialog(dialog);
    EXPECT_EQ(view.person != nullptr, person.has_value()) << what;
    if (person) {
      EXPECT_FALSE(answered->has_value()) << what << ": answered before the person";
      view.answer(*person);
    }
    EXPECT_EQ(*answered, accepted) << what;
  }
}

// A lost page process loads the server's root again, and a lost browser
// process builds the web view again there, out of any error page.
TEST(WebViewBase, RecoveryComesBackToTheServersRoot) {
  struct Case {
    const char* what;
    std::string opened;
    std::vector<std::string> calls;
    std::optional<std::string> rebuilt_on;
  };
  const std::vector<Case> cases = {
      {"a page of the server", opened_on, {std::string("navigate ") + root}, root},
      {"no address", "", {}, std::nullopt},
  };
  for (const auto& [what, opened, calls, rebuilt_on] : cases) {
    RecordingEdition view(opened);
    view.page_process_lost();
    EXPECT_EQ(view.calls, calls) << what;
    view.load_ended(LoadEnd::failed);
    EXPECT_EQ(view.rebuild_address(), rebuilt_on) << what;
    view.calls.clear();
    view.renew_and_reload(entry);
    EXPECT_EQ(view.calls, std::vector<std::string>{"script " + renewal_script(entry)}) << what;
  }
}

TEST(WebViewBase, ShowAndFocusAreTheEditions) {
  RecordingEdition view;
  view.show();
  view.focus();
  EXPECT_EQ(view.calls, (std::vector<std::string>{"show", "focus"}));
}

}  // namespace
}  // namespace dorv::platform
