// The close flow against a real loopback server, with a stand-in for the
// person answering the question.
#include "close_flow/close_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/canned_server.h"
#include "support/recording_shell.h"

namespace dorv {
namespace {

using namespace std::chrono_literals;
using platform::MessageButtons;
using platform::MessageIcon;
using testing::CannedServer;
using testing::RecordingShell;

const std::string token(48, 'b');
// No Content-Length is sent, so the body ends where the connection does.
std::string activity(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body;
}
const std::string stopped = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}";

// The flags belong to the fixture, not to the process-wide shutdown_flags(), so what one test sets
// cannot reach the next.
class ConfirmAndClose : public ::testing::Test {
 protected:
  CloseContext context(std::uint16_t port) { return CloseContext{shell_.handle(), port, token, &flags_}; }

  RecordingShell shell_;
  ShutdownFlags flags_;
};

// Nothing to lose, or nothing known: the shell stops the server without a
// question and ends after its 3-second wait.
TEST_F(ConfirmAndClose, ClosesWithoutAskingWhenNothingWouldBeLost) {
  // The second answer reports unsaved work but lacks "ativos", and the third is no activity report
  // at all; both are treated as unknown and raise no question.
  for (const std::string& answer : {activity(R"({"ativos":0,"naoSalvos":0})"), activity(R"({"naoSalvos":4})"),
                                    std::string("HTTP/1.1 503 Ocupado\r\n\r\n")}) {
    // Made anew for each answer, because a close that goes through leaves its flags set.
    RecordingShell shell;
    ShutdownFlags flags;
    CannedServer server({answer, stopped});
    const auto start = std::chrono::steady_clock::now();
    confirm_and_close(CloseContext{shell.handle(), server.port(), token, &flags});
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(shell.messages().empty()) << answer;
    EXPECT_TRUE(flags.shutting_down) << answer;
    ASSERT_EQ(server.requests().size(), 2u) << answer;
    EXPECT_THAT(server.requests()[0], ::testing::StartsWith("GET /api/atividade HTTP/1.1\r\n"));
    EXPECT_THAT(server.requests()[1], ::testing::StartsWith("POST /api/encerrar HTTP/1.1\r\n"));
    EXPECT_EQ(shell.exit_codes(), std::vector<int>{0});
    // Nothing sets server_stopped here, so the whole wait runs out. The lower bound leaves a
    // little slack under 3 s, the upper one allows for a slow machine.
    EXPECT_GE(waited, 2900ms);
    EXPECT_LT(waited, 6s);
  }
}

TEST_F(ConfirmAndClose, WithNoServerItEndsWithoutAQuestion) {
  // With no listener on the port the activity request fails, which counts as nothing known to
  // lose. The exit code is still 0.
  confirm_and_close(context(testing::unused_port()));
  EXPECT_TRUE(shell_.messages().empty());
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{0});
}

TEST_F(ConfirmAndClose, NoKeepsEverythingAndTheNextCloseAsksAgain) {
  // The answers match three requests in order: the activity request of the declined close, then
  // the activity and stop requests of the second one.
  CannedServer server(
      {activity(R"({"ativos":2,"naoSalvos":0})"), activity(R"({"ativos":0,"naoSalvos":3})"), stopped});
  shell_.answer = [](const RecordingShell::Message&) { return platform::MessageAnswer::no; };
  confirm_and_close(context(server.port()));
  // This flag has to be cleared by the "no", or the second close below would be taken for one
  // already under way.
  EXPECT_FALSE(flags_.close_in_progress);
  EXPECT_FALSE(flags_.shutting_down);
  EXPECT_TRUE(shell_.exit_codes().empty());

  shell_.answer = [](const RecordingShell::Message&) { return platform::MessageAnswer::yes; };
  flags_.server_stopped = true;  // the watcher saw the server end
  const auto start = std::chrono::steady_clock::now();
  confirm_and_close(context(server.port()));
  // Under the 3-second wait, which shows that the flag set above cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  const auto messages = shell_.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, compose_close_warning(2, 0));
  EXPECT_EQ(messages[1].text, compose_close_warning(0, 3));
  for (const auto& message : messages) {
    EXPECT_EQ(message.icon, MessageIcon::information);
    EXPECT_EQ(message.buttons, MessageButtons::yes_no);
  }
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_THAT(server.requests()[2], ::testing::StartsWith("POST /api/encerrar HTTP/1.1\r\n"));
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{0});
}

// The page's own check asks only when the server's question was not asked;
// a page kept by the person keeps the server too, and a later close works.
TEST_F(ConfirmAndClose, ThePageIsAskedWhenTheServerKnowsOfNothingToLose) {
  struct Case {
    std::string activity;
    platform::MessageAnswer person;  // to the server's question, if asked
    bool page_lets_go;
    int page_checks;
    bool closes;
  };
  // In the fourth row one active item brings up the server's question, and a "yes" there closes
  // without a page check although the page would have refused. In the fifth the "no" settles it,
  // so the page is not asked either.
  const std::vector<Case> cases = {
      {activity(R"({"ativos":0,"naoSalvos":0})"), platform::MessageAnswer::yes, false, 1, false},
      {activity(R"({"ativos":0,"naoSalvos":0})"), platform::MessageAnswer::yes, true, 1, true},
      {"HTTP/1.1 503 Ocupado\r\n\r\n", platform::MessageAnswer::yes, false, 1, false},
      {activity(R"({"ativos":1,"naoSalvos":0})"), platform::MessageAnswer::yes, false, 0, true},
      {activity(R"({"ativos":1,"naoSalvos":0})"), platform::MessageAnswer::no, true, 0, false},
  };
  for (const auto& [answer, person_answer, page_answer, page_checks, closes] : cases) {
    // Copies: clang 14, which `make lint` runs, cannot capture a structured
    // binding.
    const auto person = person_answer;
    const bool page_lets_go = page_answer;
    RecordingShell shell;
    ShutdownFlags flags;
    flags.server_stopped = true;  // no 3-second wait
    shell.answer = [person](const RecordingShell::Message&) { return person; };
    shell.page_answer = [page_lets_go] { return page_lets_go; };
    CannedServer server({answer, stopped});
    confirm_and_close(CloseContext{shell.handle(), server.port(), token, &flags});

    const std::string at = answer + " page_lets_go=" + std::to_string(page_lets_go);
    EXPECT_EQ(shell.page_checks(), page_checks) << at;
    EXPECT_EQ(flags.shutting_down, closes) << at;
    // A refusal by the page must clear this flag just as a "no" from the person does; after a
    // close that goes through it stays set.
    EXPECT_EQ(flags.close_in_progress, closes) << at;
    // A close that is called off sends only the activity request; the second request is the stop.
    EXPECT_EQ(server.requests().size(), closes ? 2u : 1u) << at;
    EXPECT_EQ(shell.exit_codes(), closes ? std::vector<int>{0} : std::vector<int>{}) << at;
  }
}

TEST_F(ConfirmAndClose, OnlyOneQuestionIsEverOpen) {
  // Here "naoSalvos" is missing, yet the active item alone is enough for a question.
  CannedServer server({activity(R"({"ativos":1})")});
  std::promise<void> shown;
  std::promise<platform::MessageAnswer> person;
  // Holds the first close inside its question until the test supplies an answer. A second question
  // would make shown.set_value() throw, since a promise can be fulfilled only once.
  shell_.answer = [&](const RecordingShell::Message&) {
    shown.set_value();
    return person.get_future().get();
  };
  std::thread first([&] { confirm_and_close(context(server.port())); });
  // Without this wait the second close could run before the first has opened its question.
  shown.get_future().wait();

  // Has to return by itself: the answer that frees the first close is given only afterwards, so a
  // call that waited for it would hang the test.
  confirm_and_close(context(server.port()));  // while the question is open
  person.set_value(platform::MessageAnswer::no);
  // Joined before the checks, so that they see the finished first close, and before the locals its
  // thread refers to are destroyed.
  first.join();

  EXPECT_EQ(shell_.messages().size(), 1u);
  // The single request is the first close's activity check: the second close turned back before
  // contacting the server, and the "no" sent no stop.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(shell_.exit_codes().empty());
}

// When the session ends nobody can answer: the server is told to stop and
// the program ends with 0, also while the close question is open.
TEST_F(ConfirmAndClose, TheSessionsEndStopsTheServerWithoutAQuestion) {
  CannedServer server({activity(R"({"ativos":1})"), stopped});
  std::promise<void> shown;
  std::promise<platform::MessageAnswer> person;
  shell_.answer = [&](const RecordingShell::Message&) {
    shown.set_value();
    return person.get_future().get();
  };
  std::thread asking([&] { confirm_and_close(context(server.port())); });
  shown.get_future().wait();

  flags_.server_stopped = true;  // no 3-second wait
  close_for_session_end(context(server.port()));
  EXPECT_TRUE(flags_.shutting_down);
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{0});
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_THAT(server.requests()[1], ::testing::StartsWith("POST /api/encerrar HTTP/1.1\r\n"));

  close_for_session_end(context(server.port()));  // a second end adds nothing
  EXPECT_EQ(shell_.exit_codes(), std::vector<int>{0});
  person.set_value(platform::MessageAnswer::no);
  asking.join();
}

// Asked before the session ends, the server has a fraction of a second to
// say whether work would be lost; one that cannot say knows of nothing.
TEST_F(ConfirmAndClose, WorkIsReportedOnlyWhenTheServerSaysSoInTime) {
  struct Case {
    std::string answer;
    std::chrono::milliseconds held;  // the connection, after the answer
    bool work;
  };
  const std::vector<Case> cases = {
      {activity(R"({"ativos":0,"naoSalvos":0})"), 0ms, false},
      {activity(R"({"ativos":1,"naoSalvos":0})"), 0ms, true},
      {activity(R"({"ativos":0,"naoSalvos":2})"), 0ms, true},
      {"HTTP/1.1 503 Ocupado\r\n\r\n", 0ms, false},
      {"", 5s, false},  // a server that holds the connection without a word
      {activity(R"({"ativos":1,"naoSalvos":0})"), 5s, false},  // nor ever ends its answer
  };
  for (const auto& [answer, held, work] : cases) {
    CannedServer server(answer, held);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server_reports_work(context(server.port()), 300ms), work) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << answer;
  }
}

}  // namespace
}  // namespace dorv
