// The GTK UI thread as the rest of the Linux shell reaches it: work posted
// to it from any thread, questions answered by it while the asking
// (background) thread waits, and windows brought to the front.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

namespace dorv::platform {

// Queues `work` for the UI thread. Always queued, never run in place: before
// the loop runs, g_main_context_invoke would run it on the calling thread.
void post(std::function<void()> work);

// Posts `question` and waits on the calling thread for the UI thread's answer.
template <class T>
T ask(std::function<T()> question) {
  auto answer = std::make_shared<std::promise<T>>();
  auto answered = answer->get_future();
  post([answer, question = std::move(question)] { answer->set_value(question()); });
  return answered.get();
}

// Brings the window to the front, with the permission a launcher gave
// (`activation_token`, may be empty).
void present(GtkWindow* window, const std::string& activation_token);

}  // namespace dorv::platform
