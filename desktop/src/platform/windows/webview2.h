// The WebView2 SDK's interfaces, and the small COM objects that carry the
// program's own code into them: each event or completion handler is a
// function held by an object the runtime keeps a reference to. Everything
// here is used on the UI thread only, a single-threaded COM apartment.
#pragma once

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/windows/com.h"

namespace dorv::platform {

// The one handler class: `Interface` has one method besides IUnknown's,
// Invoke, and this object runs `body` for it. COM objects end through
// Release, never through a pointer to their interface, so the interfaces'
// lack of a virtual destructor does not matter here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class Class, class... Arguments>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Arguments...)> final : public Interface {
 public:
  using Body = std::function<HRESULT(Arguments...)>;

  // A new handler with one reference, which the caller owns.
  static ComPointer<Interface> make(const IID& iid, Body body) {
    return ComPointer<Interface>::adopt(new Handler(iid, std::move(body)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override { return body_(arguments...); }

 private:
  Handler(const IID& iid, Body body) : iid_(iid), body_(std::move(body)) {}
  ~Handler() = default;

  const IID& iid_;
  Body body_;
  std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// Makes a handler for `Interface` from any callable.
template <class Interface, class Body>
ComPointer<Interface> handler(const IID& iid, Body body) {
  return Handler<Interface>::make(iid, std::move(body));
}

// Subscribes `body` to one of the runtime's events; the source keeps the
// handler for as long as it lives.
template <class Source, class Handler, class Body>
HRESULT on(Source* source, HRESULT (STDMETHODCALLTYPE Source::*subscribe)(Handler*, EventRegistrationToken*),
           const IID& iid, Body body) {
  EventRegistrationToken token{};
  return (source->*subscribe)(handler<Handler>(iid, std::move(body)).get(), &token);
}

// What the person chose in a dialog shown on a thread of its own: a path,
// or for a question its Yes; nothing when there is no answer.
using Reply = std::optional<std::wstring>;
// Runs `ask` on a thread of its own, which holds none of the runtime's
// objects; `then` gets its reply on the UI thread.
using AskAside = std::function<void(std::function<Reply()> ask, std::function<void(Reply)> then)>;

// A string the runtime allocated for the caller, in UTF-8; freed here.
inline std::string take_string(LPWSTR text) {
  if (text == nullptr) return {};
  std::string value = win32::utf8(text);
  CoTaskMemFree(text);
  return value;
}

}  // namespace dorv::platform
