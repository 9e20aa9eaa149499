// The arguments of PermissionRequested and NotificationReceived, and the
// page's notification the latter carries. Each keeps what the handlers set,
// for the web view to carry out once the event has ended.
#pragma once

#include "com_object.h"
#include "events.h"
#include "standin.h"

#include <string>
#include <string_view>
#include <utility>

namespace dorv::standin {

// The state starts at its default, and the decision is saved in the profile
// unless a handler says otherwise, as the runtime's are.
class PermissionRequestedArgs final
    : public ComObject<ICoreWebView2PermissionRequestedEventArgs3, ICoreWebView2PermissionRequestedEventArgs,
                       ICoreWebView2PermissionRequestedEventArgs2> {
 public:
  PermissionRequestedArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri)
      : kind_(kind),
        uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    return give_value(kind_, kind);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return give_value<BOOL>(TRUE, value);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    return give_value(state_, state);
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    note_thread("PermissionRequestedEventArgs::put_State");
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    deferred_ = true;
    return pending_.defer(this, "PermissionRequested", deferral);
  }
  // ICoreWebView2PermissionRequestedEventArgs2
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return give_value<BOOL>(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  // ICoreWebView2PermissionRequestedEventArgs3
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* saves) override {
    return give_value<BOOL>(saves_, saves);
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override {
    note_thread("PermissionRequestedEventArgs::put_SavesInProfile");
    saves_ = saves != FALSE;
    return S_OK;
  }

  Pending& pending() { return pending_; }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  bool deferred() const { return deferred_; }
  bool saves_in_profile() const { return saves_; }

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  bool deferred_ = false;
  bool handled_ = false;
  bool saves_ = true;
  Pending pending_;
};

// A page's non-persistent notification. The host may report on it only once
// it has taken the notification over (Handled), and on its click or close
// only once it has reported it shown.
class Notification final : public ComObject<ICoreWebView2Notification> {
 public:
  explicit Notification(std::wstring title) : title_(std::move(title)) {}

  HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler*,
                                               EventRegistrationToken*) override {
    return not_implemented("Notification::add_CloseRequested");
  }
  HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken) override {
    return not_implemented("Notification::remove_CloseRequested");
  }
  HRESULT STDMETHODCALLTYPE ReportShown() override { return report("shown", taken_over_); }
  HRESULT STDMETHODCALLTYPE ReportClicked() override { return report("clicked", shown_); }
  HRESULT STDMETHODCALLTYPE ReportClosed() override { return report("closed", shown_); }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_Direction(COREWEBVIEW2_TEXT_DIRECTION_KIND* value) override {
    return give_value(COREWEBVIEW2_TEXT_DIRECTION_KIND_DEFAULT, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_IconUri(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override { return give_string(title_, value); }
  HRESULT STDMETHODCALLTYPE get_BadgeUri(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_BodyImageUri(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_ShouldRenotify(BOOL* value) override {
    return give_value<BOOL>(FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE get_RequiresInteraction(BOOL* value) override {
    return give_value<BOOL>(FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsSilent(BOOL* value) override { return give_value<BOOL>(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_Timestamp(double* value) override { return give_value(0.0, value); }
  HRESULT STDMETHODCALLTYPE GetVibrationPattern(UINT32* count, UINT64** pattern) override {
    if (count == nullptr || pattern == nullptr) return E_POINTER;
    *count = 0;
    *pattern = nullptr;
    return S_OK;
  }

  void take_over() { taken_over_ = true; }
  const std::wstring& title() const { return title_; }

 private:
  HRESULT report(const char* what, bool allowed) {
    note_thread(std::string("Notification::Report ") + what);
    if (!allowed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (std::string_view(what) == "shown") shown_ = true;
    record(std::string("notification_reported ") + what);
    return S_OK;
  }

  std::wstring title_;
  bool taken_over_ = false;
  bool shown_ = false;
};

// Handled, once TRUE, stays: the host cannot give a notification back.
class NotificationReceivedArgs final : public ComObject<ICoreWebView2NotificationReceivedEventArgs> {
 public:
  NotificationReceivedArgs(std::wstring origin, ComRef<Notification> notification)
      : origin_(std::move(origin)),
        notification_(std::move(notification)) {}

  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* origin) override { return give_string(origin_, origin); }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** notification) override {
    return notification_.give(notification);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    note_thread("NotificationReceivedEventArgs::put_Handled");
    if (handled != FALSE) {
      handled_ = true;
      notification_->take_over();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    return give_value<BOOL>(handled_, handled);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    return pending_.defer(this, "NotificationReceived", deferral);
  }

  Pending& pending() { return pending_; }
  bool handled() const { return handled_; }
  const std::wstring& title() const { return notification_->title(); }

 private:
  std::wstring origin_;
  ComRef<Notification> notification_;
  bool handled_ = false;
  Pending pending_;
};

}  // namespace dorv::standin
