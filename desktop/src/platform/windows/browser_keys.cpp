#include "platform/windows/browser_keys.h"

#include <utility>

namespace dorv::platform {
namespace {

bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

enum class BrowserKey { none, zoom, actual_size, find, print };

// The keys the browser itself zooms, finds and prints with: '=' and '+'
// share a key on many layouts ('+' with Shift), and the keypad's count too.
// Ctrl with Alt is AltGr on many layouts, a character rather than a key of
// the browser's.
BrowserKey browser_key(UINT key) {
  if (held(VK_MENU)) return BrowserKey::none;
  if (!held(VK_CONTROL)) return key == VK_F3 ? BrowserKey::find : BrowserKey::none;
  switch (key) {
    case VK_OEM_PLUS:
    case VK_ADD:
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
      return BrowserKey::zoom;
    case '0':
    case VK_NUMPAD0:
      return BrowserKey::actual_size;
    case 'F':
      return held(VK_SHIFT) ? BrowserKey::none : BrowserKey::find;
    case 'P':
      return held(VK_SHIFT) ? BrowserKey::none : BrowserKey::print;
    default:
      return BrowserKey::none;
  }
}

// Let through, the key is the browser's; not handled, for that would keep it
// from the browser and the page alike.
HRESULT on_key(PersonZoom& zoom, ICoreWebView2Controller* controller,
               ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
  const BrowserKey pressed = browser_key(key);
  if (pressed == BrowserKey::none) return S_OK;
  // The browser's own Ctrl+0 goes back to its default zoom, which is the
  // person's last zoom once it has been set again after a navigation.
  if (pressed == BrowserKey::actual_size) {
    controller->put_ZoomFactor(zoom.actual_size());
    return S_OK;
  }
  // Runtimes too old to let one key through zoom with the wheel only, and
  // neither find nor print from the keyboard.
  auto one_key =
      ComPointer<ICoreWebView2AcceleratorKeyPressedEventArgs>::share(args)
          .as<ICoreWebView2AcceleratorKeyPressedEventArgs2>(IID_ICoreWebView2AcceleratorKeyPressedEventArgs2);
  if (!one_key || FAILED(one_key->put_IsBrowserAcceleratorKeyEnabled(TRUE))) return S_OK;
  if (pressed == BrowserKey::zoom) zoom.zoom_key();
  return S_OK;
}

}  // namespace

HRESULT let_browser_keys_through(ICoreWebView2Controller* controller, std::shared_ptr<PersonZoom> zoom) {
  return on(controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            [zoom = std::move(zoom)](ICoreWebView2Controller* sender,
                                     ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
              return on_key(*zoom, sender, args);
            });
}

}  // namespace dorv::platform
