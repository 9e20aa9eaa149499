// What keeps the pages in the main window away from the shell, the same on
// both editions: a script installed in every frame before any page script
// runs.
#pragma once

namespace dorv::platform {

// Pages get no dialogs of the shell (page_dialogs.h): alert returns at once,
// confirm gives a rejected promise and prompt null, as when a person cancels
// it. A page's window.close() closes nothing, since the window is the
// person's to close; it is replaced too, because an engine that takes the
// call stops the page's loads as it asks for the close, and a request the
// page sent just before (a save, say) would be lost with a page left open.
// The shell still refuses a close a page asks for by other means.
inline constexpr const char* page_isolation_script = R"((() => {
  const alert = function alert() {};
  const confirm = function confirm() {
    return Promise.reject(new Error('confirm não está disponível nesta janela'));
  };
  const prompt = function prompt() { return null; };
  const close = function close() {};
  Object.defineProperty(window, 'alert', { value: alert, writable: true, configurable: true });
  Object.defineProperty(window, 'confirm', { value: confirm, writable: true, configurable: true });
  Object.defineProperty(window, 'prompt', { value: prompt, writable: true, configurable: true });
  Object.defineProperty(window, 'close', { value: close, writable: true, configurable: true });
})();)";

}  // namespace dorv::platform
