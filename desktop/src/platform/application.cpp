// The application-setup sequence both editions share: the single-instance
// guard first, then the edition's shell, then the listener that brings later
// starts to the UI thread; the setup hook as the loop starts.
#include "platform/application.h"

#include <memory>
#include <optional>
#include <utility>

#include "common/fatal.h"
#include "platform/native_shell.h"
#include "platform/second_instance.h"
#include "platform/single_instance.h"

namespace dorv::platform {

struct Application::State {
  bool handed_over = false;
  ApplicationBuilder builder;
  NativeShell* shell = nullptr;
  std::optional<SingleInstanceGuard> guard;
};

namespace {

// Second instances land on the listener's thread; the program hears of them on
// the UI thread, with the token that lets its window take the focus.
void listen_for_second_instances(Application::State& state) {
  NativeShell* shell = state.shell;
  const SecondInstanceCallback callback = state.builder.on_second_instance;
  state.guard->listen([shell, callback](SecondInstance start) {
    post_to_ui_thread(*shell, [shell, callback, start = std::move(start)]() mutable {
      remember_activation_token(*shell, std::move(start.activation_token));
      callback(AppHandle{&shell_of(*shell)}, std::move(start.arguments), std::move(start.working_folder));
    });
  });
}

}  // namespace

bool Application::handed_over() const { return state_->handed_over; }

void Application::run() {
  if (state_->handed_over) broken_assumption("uma execução repassada não tem o que executar");
  State* state = state_;
  run_event_loop(*state->shell, [state] {
    if (state->builder.setup == nullptr) return;
    const Status ready = state->builder.setup(AppHandle{&shell_of(*state->shell)});
    if (!ready) broken_assumption("a preparação do programa falhou: " + error_text(ready));
  });
}

Result<Application> build_application(const ApplicationBuilder& builder, const ShellIdentity& identity) {
  auto state = std::make_unique<Application::State>();
  state->builder = builder;
  if (builder.on_second_instance != nullptr) {
    auto guard = SingleInstanceGuard::claim(identity.identifier, second_instance_of_this_process());
    if (!guard) return guard.failure();
    if (guard->role() == SingleInstanceGuard::Role::handed_over) {
      // The running instance owns this session either way: a start it did
      // not hear about is reported, never turned into a second window.
      if (!guard->delivery()) {
        second_instance::report("a instância em execução não recebeu o pedido: " +
                                error_text(guard->delivery()));
      }
      state->handed_over = true;
      return Application(state.release());
    }
    state->guard = std::move(guard).value();
  }
  auto shell = open_native_shell(identity, builder.own_pages);
  if (!shell) return shell.failure();
  state->shell = shell.value();
  if (state->guard) listen_for_second_instances(*state);
  return Application(state.release());
}

}  // namespace dorv::platform
