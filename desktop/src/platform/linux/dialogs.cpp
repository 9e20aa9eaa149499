#include "platform/linux/dialogs.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/linux/gobject.h"
#include "platform/linux/ui_thread.h"

namespace dorv::platform {
namespace {

// What a dialog hands over: the answer, once, to whoever waits for it. A
// dialog that goes away without one (the program ends, the dialog is
// destroyed) gives `unanswered`, so nobody ever waits for a dialog that is
// gone.
template <class T>
class PendingAnswer {
 public:
  PendingAnswer(T unanswered, std::function<void(T)> deliver)
      : unanswered_(std::move(unanswered)),
        deliver_(std::move(deliver)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() { give(std::move(unanswered_)); }

  void give(T answer) {
    if (!deliver_) return;
    std::exchange(deliver_, nullptr)(std::move(answer));
  }

 private:
  T unanswered_;
  std::function<void(T)> deliver_;
};

// An answer a waiting thread gets through `future`.
template <class T>
std::shared_ptr<PendingAnswer<T>> answer_for_thread(T unanswered, std::future<T>& future) {
  auto promise = std::make_shared<std::promise<T>>();
  future = promise->get_future();
  return std::make_shared<PendingAnswer<T>>(std::move(unanswered),
                                            [promise](T answer) { promise->set_value(std::move(answer)); });
}

template <class T>
using SharedAnswer = std::shared_ptr<PendingAnswer<T>>;

// Connects the dialog's response to `on_response`, which gets the answer to
// give; the dialog is destroyed once it has answered.
template <class T>
void answer_on_response(GtkWidget* dialog, SharedAnswer<T> answer,
                        T (*on_response)(GtkDialog* dialog, gint response)) {
  struct Link {
    SharedAnswer<T> answer;
    T (*on_response)(GtkDialog*, gint);
  };
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkDialog* responding, gint response, gpointer data) {
                          const auto& link = *static_cast<Link*>(data);
                          link.answer->give(link.on_response(responding, response));
                          gtk_widget_destroy(GTK_WIDGET(responding));
                        }),
                        new Link{std::move(answer), on_response}, delete_signal_data<Link>, GConnectFlags{});
}

// ---- messages ----------------------------------------------------------------

GtkMessageType message_type(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::warning:
      return GTK_MESSAGE_WARNING;
    case MessageIcon::error:
      return GTK_MESSAGE_ERROR;
    case MessageIcon::information:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// Escape and the title bar's close button come as GTK_RESPONSE_DELETE_EVENT:
// only the buttons themselves answer.
MessageAnswer answer_of(GtkDialog*, gint response) {
  switch (response) {
    case GTK_RESPONSE_OK:
    case GTK_RESPONSE_YES:
      return MessageAnswer::yes;
    case GTK_RESPONSE_NO:
      return MessageAnswer::no;
    default:
      return MessageAnswer::dismissed;
  }
}

// The text is shown as it is: plain text, never markup, and any invalid
// UTF-8 replaced rather than refused.
void open_message(const std::string& title, const std::string& text, MessageIcon icon, MessageButtons buttons,
                  SharedAnswer<MessageAnswer> answer) {
  const GText shown(g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size())));
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GtkDialogFlags{}, message_type(icon),
      buttons == MessageButtons::yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", shown.get());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  answer_on_response(dialog, std::move(answer), answer_of);
  gtk_widget_show_all(dialog);
  present(GTK_WINDOW(dialog), "");
}

// ---- the folder picker -----------------------------------------------------------

// A choice that is not a local path (a remote location) counts as no choice
// here; the caller then asks again.
std::optional<std::filesystem::path> folder_of(GtkDialog* dialog, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  const GText folder(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
  return folder ? std::filesystem::path(folder.get()) : std::filesystem::path();
}

void open_folder_picker(const std::string& title, SharedAnswer<std::optional<std::filesystem::path>> answer) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"),
      GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  answer_on_response(dialog, std::move(answer), folder_of);
  gtk_widget_show_all(dialog);
  present(GTK_WINDOW(dialog), "");
}

}  // namespace

std::future<MessageAnswer> ask_message(std::string title, std::string text, MessageIcon icon,
                                       MessageButtons buttons) {
  std::future<MessageAnswer> answered;
  auto answer = answer_for_thread(MessageAnswer::dismissed, answered);
  post([title = std::move(title), text = std::move(text), icon, buttons, answer]() mutable {
    open_message(title, text, icon, buttons, std::move(answer));
  });
  return answered;
}

void show_message_then(const std::string& title, const std::string& text, MessageIcon icon,
                       MessageButtons buttons, std::function<void(MessageAnswer)> answered) {
  open_message(title, text, icon, buttons,
               std::make_shared<PendingAnswer<MessageAnswer>>(MessageAnswer::dismissed, std::move(answered)));
}

std::future<std::optional<std::filesystem::path>> ask_folder(std::string title) {
  std::future<std::optional<std::filesystem::path>> answered;
  auto answer = answer_for_thread<std::optional<std::filesystem::path>>(std::nullopt, answered);
  post([title = std::move(title), answer]() mutable { open_folder_picker(title, std::move(answer)); });
  return answered;
}

}  // namespace dorv::platform
