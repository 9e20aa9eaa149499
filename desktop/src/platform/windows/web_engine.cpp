/*
 * Makes the WebView2 environment once and shares it among those who ask. when_made answers from
 * the kept environment or failure, or else queues the caller and calls start; each outcome, at
 * once or from the runtime's completion, goes through finish, which empties the queue.
 */
#include "platform/windows/web_engine.h"

#include "platform/paths.h"
#include "platform/windows/win32.h"

namespace dorv::platform {
namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loader ships beside the program and is loaded from there by its full
// path, never searched for.
Result<CreateEnvironment> environment_factory() {
  // Kept once loaded; a failed load leaves it null, so the next call tries again.
  static HMODULE loader = nullptr;
  if (loader == nullptr) {
    auto folder = executable_folder();
    if (!folder) return folder.failure();
    const std::wstring path = (folder.value() / L"WebView2Loader.dll").wstring();
    // With this flag, the loader's own dependencies are looked for in its folder first.
    loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader == nullptr) return error(win32::last_error_text());
  }
  auto factory = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (factory == nullptr) return error(win32::last_error_text());
  return factory;
}

}  // namespace

void WebEngine::start() {
  if (making_ || environment_ || failure_) return;
  making_ = true;
  if (!user_data_folder_) return finish(user_data_folder_.failure());
  auto factory = environment_factory();
  if (!factory) return finish(factory.failure());
  auto created = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [this](HRESULT result, ICoreWebView2Environment* made) -> HRESULT {
        if (FAILED(result) || made == nullptr) {
          // A success code without an environment is turned into E_UNEXPECTED, so the text does
          // not tell of success.
          finish(error(hresult_text(FAILED(result) ? result : E_UNEXPECTED)));
        } else {
          finish(made);
        }
        return S_OK;
      });
  // Never the browser folder: the installed runtime is the one used.
  const HRESULT started =
      factory.value()(nullptr, user_data_folder_.value().wstring().c_str(), nullptr, created.get());
  if (FAILED(started)) finish(error(hresult_text(started)));
}

void WebEngine::when_made(std::function<void(Made)> ready) {
  if (environment_) return ready(environment_.get());
  if (failure_) return ready(*std::exchange(failure_, std::nullopt));
  // Queued before start, which may call finish before it returns, as when the folder is missing.
  waiters_.push_back(std::move(ready));
  start();
}

// Waiters, a kept failure and an environment under way are left as they are.
void WebEngine::forget() { environment_.reset(); }

void WebEngine::finish(Made made) {
  making_ = false;
  if (made) environment_ = ComPointer<ICoreWebView2Environment>::share(made.value());
  if (waiters_.empty()) {
    // Kept only when nobody was waiting; otherwise the waiters below hear it.
    if (!made) failure_ = made.failure();
    return;
  }
  // The queue is emptied first, so a waiter that asks again joins a new one instead of changing
  // the one being walked.
  for (const auto& waiter : std::exchange(waiters_, {})) waiter(made);
}

}  // namespace dorv::platform
