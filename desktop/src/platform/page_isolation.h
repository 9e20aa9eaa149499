// What keeps the pages in the main window away from the shell, the same on
// both editions: a script installed in every frame before any page script
// runs.
#pragma once

namespace dorv::platform {

// Pages get no dialogs of the shell: alert returns at once and confirm gives
// a rejected promise. Installed in every frame before any page script runs.
inline constexpr const char* page_dialog_replacements = R"((() => {
  const alert = function alert() {};
  const confirm = function confirm() {
    return Promise.reject(new Error('confirm não está disponível nesta janela'));
  };
  Object.defineProperty(window, 'alert', { value: alert, writable: true, configurable: true });
  Object.defineProperty(window, 'confirm', { value: confirm, writable: true, configurable: true });
})();)";

}  // namespace dorv::platform
