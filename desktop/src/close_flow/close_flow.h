// What happens when the user closes the main window: ask the server what
// would be lost, ask the user when something would, then stop the server and
// end the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/shell.h"
#include "supervisor/shutdown_flags.h"

namespace dorv {

struct CloseContext {
  platform::AppHandle app;
  std::uint16_t port = 0;
  std::string token;
  ShutdownFlags* flags = nullptr;
};

// From now on the main window never closes by itself: every close request
// goes through the close flow.
void attach_close_handler(platform::AppHandle app, std::uint16_t port, std::string token,
                          ShutdownFlags& flags = shutdown_flags());

// On the UI thread, for each close request of the main window: keeps the
// window open and starts the close flow on a thread of its own.
void on_main_window_event(const CloseContext& context);

void confirm_and_close(const CloseContext& context);

// The person's session ends: nobody can answer a question, and one already
// open does not hold the end up. The server is asked to stop and given the
// close flow's wait, then the program ends with 0.
void close_for_session_end(const CloseContext& context);

// Whether closing now would lose work the server knows of, asked within
// `limit`; a server that cannot say within it knows of nothing.
bool server_reports_work(const CloseContext& context, std::chrono::milliseconds limit);

// The question's text for these counts, or nothing when nothing would be lost.
std::optional<std::string> compose_close_warning(std::uint32_t ativos, std::uint32_t naoSalvos);

}  // namespace dorv
