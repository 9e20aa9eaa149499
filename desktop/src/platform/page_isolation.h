// What keeps the pages in the main window away from the shell, the same on
// both editions: a script installed in every frame before any page script
// runs.
#pragma once

namespace dorv::platform {

// Pages get no dialogs of the shell (page_dialogs.h): alert returns at once,
// confirm gives a rejected promise and prompt null, as when a person cancels
// it. Installed in every frame before any page script runs.
inline constexpr const char* page_dialog_replacements = R"((() => {
  const alert = function alert() {};
  const confirm = function confirm() {
    return Promise.reject(new Error('confirm não está disponível nesta janela'));
  };
  const prompt = function prompt() { return null; };
  Object.defineProperty(window, 'alert', { value: alert, writable: true, configurable: true });
  Object.defineProperty(window, 'confirm', { value: confirm, writable: true, configurable: true });
  Object.defineProperty(window, 'prompt', { value: prompt, writable: true, configurable: true });
})();)";

}  // namespace dorv::platform
