#include "platform/windows/zoom.h"

namespace dorv::platform {
namespace {

bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The keys the browser itself zooms with: '=' and '+' share a key on many
// layouts ('+' with Shift), and the keypad's count too. Ctrl with Alt is
// AltGr on many layouts, a character rather than a zoom.
bool zoom_key(UINT key) {
  if (!held(VK_CONTROL) || held(VK_MENU)) return false;
  switch (key) {
    case VK_OEM_PLUS:
    case VK_ADD:
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
    case '0':
    case VK_NUMPAD0:
      return true;
    default:
      return false;
  }
}

// The key is let through to the browser, which zooms only once the page has
// had the key and left it alone. Not handled here: that would keep it from
// the page too.
HRESULT on_key(ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || !zoom_key(key)) return S_OK;
  // Runtimes too old to let one key through zoom with the wheel only.
  auto one_key =
      ComPointer<ICoreWebView2AcceleratorKeyPressedEventArgs>::share(args)
          .as<ICoreWebView2AcceleratorKeyPressedEventArgs2>(IID_ICoreWebView2AcceleratorKeyPressedEventArgs2);
  if (one_key) one_key->put_IsBrowserAcceleratorKeyEnabled(TRUE);
  return S_OK;
}

}  // namespace

HRESULT zoom_with_keys(ICoreWebView2Controller* controller) {
  return on(controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler, on_key);
}

}  // namespace dorv::platform
