#include "close_flow/close_flow.h"

#include <chrono>
#include <vector>

#include "common/fatal.h"
#include "platform/job.h"
#include "platform/thread.h"
#include "supervisor/control.h"

namespace dorv {
namespace {

constexpr const char* main_window = "main";
constexpr int stop_wait_rounds = 30;
constexpr auto stop_wait_round = std::chrono::milliseconds(100);
// The system waits for the answer before it ends the session, and the
// person looks at a screen that waits with it.
constexpr auto session_end_question_limit = std::chrono::milliseconds(500);

// The server ends on its own after the shutdown request; the watcher says so
// through the server-stopped flag. Each round looks at the flag, then waits
// up to 100 ms for it: the watcher's announcement ends the round early, so
// the program ends as soon as the server has, not at the next full round.
// After about 3 seconds the program ends anyway, and the server job ends the
// server.
void wait_for_server_to_stop(const ShutdownFlags& flags) {
  for (int round = 0; round < stop_wait_rounds; ++round) {
    if (flags.server_stopped.load()) return;
    wait_for_server_stopped(flags, stop_wait_round);
  }
}

// Asks the server what would be lost, and the user whether to lose it.
// When the server knows of nothing (or cannot say), the page may still hold
// work the server never sees: its own leave-page check asks then. One
// question at most. True when the close goes ahead.
bool user_agrees_to_close(const CloseContext& context) {
  const auto counts = query_activity(context.port, context.token);
  if (!counts) return context.app->page_lets_go(main_window);
  const auto warning = compose_close_warning(counts->ativos, counts->naoSalvos);
  if (!warning) return context.app->page_lets_go(main_window);
  // A dismissed question keeps the window, as No does.
  return context.app->show_message(*warning, platform::MessageIcon::information,
                                   platform::MessageButtons::yes_no) == platform::MessageAnswer::yes;
}

// The stop request sent, the server job need not ask again should the
// program end before the server does.
void ask_server_to_stop(const CloseContext& context) {
  (void)control_request(context.port, context.token, "POST", "/api/encerrar");
  platform::note_server_stop_asked();
}

void start_flow(void (*flow)(const CloseContext&), const CloseContext& context) {
  if (!platform::start_detached_thread([flow, context] { flow(context); })) {
    broken_assumption("unable to start the close flow thread");
  }
}

}  // namespace

void attach_close_handler(platform::AppHandle app, std::uint16_t port, std::string token,
                          ShutdownFlags& flags) {
  CloseContext context{app, port, std::move(token), &flags};
  app->intercept_close(main_window, [context] { on_main_window_event(context); });
  app->intercept_session_end(platform::Shell::SessionEndHandlers{
      .work_would_be_lost = [context] { return server_reports_work(context, session_end_question_limit); },
      .on_session_end = [context] { start_flow(close_for_session_end, context); },
  });
}

void on_main_window_event(const CloseContext& context) { start_flow(confirm_and_close, context); }

void confirm_and_close(const CloseContext& context) {
  ShutdownFlags& flags = *context.flags;
  if (flags.close_in_progress.exchange(true)) return;
  if (!user_agrees_to_close(context)) {
    flags.close_in_progress.store(false);
    return;
  }
  flags.shutting_down.store(true);
  ask_server_to_stop(context);
  wait_for_server_to_stop(flags);
  context.app->request_exit(0);
}

void close_for_session_end(const CloseContext& context) {
  ShutdownFlags& flags = *context.flags;
  flags.close_in_progress.store(true);  // a close flow still asking is overtaken
  // A close flow already stopping the server ends the program itself.
  if (flags.shutting_down.exchange(true)) return;
  ask_server_to_stop(context);
  wait_for_server_to_stop(flags);
  context.app->request_exit(0);
}

bool server_reports_work(const CloseContext& context, std::chrono::milliseconds limit) {
  const auto counts = query_activity(context.port, context.token, ControlLimits{limit, limit});
  return counts && compose_close_warning(counts->ativos, counts->naoSalvos).has_value();
}

std::optional<std::string> compose_close_warning(std::uint32_t ativos, std::uint32_t naoSalvos) {
  std::vector<std::string> paragraphs;
  if (ativos > 0) {
    paragraphs.push_back("Há " + std::to_string(ativos) +
                         " conversa(s) com o Claude em andamento. Fechar agora interrompe o "
                         "trabalho (o histórico é preservado).");
  }
  if (naoSalvos > 0) {
    paragraphs.push_back("Há " + std::to_string(naoSalvos) +
                         " arquivo(s) com alterações não salvas na tela Arquivos. Se fechar "
                         "agora, essas alterações serão perdidas.");
  }
  if (paragraphs.empty()) return std::nullopt;
  std::string warning;
  for (const auto& paragraph : paragraphs) warning += paragraph + "\n\n";
  return warning + "Fechar mesmo assim?";
}

}  // namespace dorv
