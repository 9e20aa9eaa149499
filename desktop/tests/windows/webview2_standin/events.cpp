#include "events.h"

#include <set>

#include "standin.h"

namespace dorv::standin {

HRESULT Pending::defer(IUnknown* owner, const char* event, ICoreWebView2Deferral** out) {
  if (out == nullptr) return E_POINTER;
  ++open_;
  *out = new Deferral(ComRef<IUnknown>::share(owner), *this, event);
  return S_OK;
}

void Pending::after_handlers(std::function<void()> outcome) {
  handlers_returned_ = true;
  outcome_ = std::move(outcome);
  settle();
}

void Pending::deferral_ended() {
  --open_;
  settle();
}

void Pending::settle() {
  if (!handlers_returned_ || open_ > 0 || !outcome_) return;
  // The outcome holds the arguments, which hold this: moving it out ends
  // that cycle as soon as it has run.
  post_to_ui(std::exchange(outcome_, nullptr));
}

Deferral::Deferral(ComRef<IUnknown> owner, Pending& pending, const char* event)
    : owner_(std::move(owner)),
      pending_(pending),
      event_(event) {}

HRESULT STDMETHODCALLTYPE Deferral::Complete() {
  note_thread("Deferral::Complete");
  if (ended_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  ended_ = true;
  record(std::string("deferral_complete ") + event_);
  pending_.deferral_ended();
  return S_OK;
}

Deferral::~Deferral() {
  if (ended_) return;
  record(std::string("deferral_dropped ") + event_);
  pending_.deferral_ended();
}

namespace {

// The responses this stand-in made and that still live. UI thread only.
std::set<const WebResourceResponse*>& live_responses() {
  static std::set<const WebResourceResponse*> live;
  return live;
}

}  // namespace

WebResourceResponse::WebResourceResponse(IStream* content, int status, std::wstring reason,
                                         std::wstring headers)
    : content_(ComRef<IStream>::share(content)),
      status_(status),
      reason_(std::move(reason)),
      headers_(std::move(headers)) {
  live_responses().insert(this);
}

WebResourceResponse::~WebResourceResponse() { live_responses().erase(this); }

WebResourceResponse* WebResourceResponse::ours(ICoreWebView2WebResourceResponse* response) {
  for (const WebResourceResponse* made : live_responses()) {
    if (static_cast<const ICoreWebView2WebResourceResponse*>(made) == response) {
      return const_cast<WebResourceResponse*>(made);
    }
  }
  return nullptr;
}

std::string WebResourceResponse::describe() {
  std::string body;
  if (content_) {
    // From where the stream stands, as the runtime reads it.
    char chunk[4096];
    ULONG got = 0;
    while (SUCCEEDED(content_->Read(chunk, sizeof chunk, &got)) && got > 0) body.append(chunk, got);
  }
  return "status=" + std::to_string(status_) + " reason=" + escaped(reason_) +
         " headers=" + escaped(headers_) + " body=" + escaped(body);
}

// The window message's LPARAM for one press or release: a repeat count of
// one, the scan code, Alt's context bit, and for a release the previous-state
// and transition bits.
AcceleratorKeyPressedArgs::AcceleratorKeyPressedArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, const KeyPress& press,
                                                     bool browser_key)
    : kind_(kind),
      key_(press.key),
      browser_key_(browser_key) {
  const bool released =
      kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  status_.RepeatCount = 1;
  status_.ScanCode = MapVirtualKeyW(press.key, MAPVK_VK_TO_VSC);
  status_.IsMenuKeyDown = press.alt;
  status_.WasKeyDown = released;
  status_.IsKeyReleased = released;
  const unsigned bits =
      1u | (status_.ScanCode & 0xFFu) << 16 | (press.alt ? 1u << 29 : 0u) | (released ? 3u << 30 : 0u);
  lparam_ = static_cast<INT>(bits);
}

}  // namespace dorv::standin
