#include "platform/linux/web_engine.h"

#include <glib.h>

#include "common/text.h"
#include "platform/file.h"
#include "platform/linux/private_folder.h"

namespace dorv::platform {
namespace {

// Beside the server's own files, which never name it.
constexpr const char* engine_folder = "webkit";

// Where the engine kept its storage before it moved below the data folder:
// its defaults, named after the program, with folders open to every user of
// the machine. What is there is the person's (a page's saved draft): it is
// closed to others, never deleted. One of another user's is left alone.
void close_old_storage() {
  const char* program = g_get_prgname();
  if (program == nullptr || program[0] == '\0') return;
  for (const char* base : {g_get_user_data_dir(), g_get_user_cache_dir()}) {
    if (base == nullptr || base[0] == '\0') continue;
    (void)make_folder_private(std::filesystem::path(base) / program);
  }
}

}  // namespace

// The folders are made ready here, before the engine is told of them: left
// to the engine, they would be made open to others (and inside a data
// folder of another user's, had the startup sequence not yet refused it).
Result<GObjectOwner<WebKitWebContext>> make_engine_context(const Result<std::filesystem::path>& data_folder) {
  if (!data_folder) return data_folder.failure();
  const auto engine = data_folder.value() / engine_folder;
  const auto data = engine / "data";
  const auto cache = engine / "cache";
  for (const auto& folder : {data_folder.value(), engine, data, cache}) {
    if (auto made = create_private_folders(folder); !made) {
      return error("não consegui preparar a pasta " + utf8_of(folder) + ": " + error_text(made));
    }
  }
  close_old_storage();
  const GObjectOwner<WebKitWebsiteDataManager> storage(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  return GObjectOwner<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(storage.get()));
}

// A view's web process starts with the first thing it must do, and the
// network process with the first thing asked of it: a script and the lookup
// of the loopback address (no query leaves the machine for it) start both,
// some 400 ms of the window's start, while the server is still starting. A
// script, not a blank page: a page would stay in the window's history, one
// step back from the server's. The script throws, so no value comes back: a
// value would be rebuilt in this process by a JavaScript engine of its own,
// 6 MiB of memory for nothing.
GObjectOwner<WebKitWebView> start_web_engine(WebKitWebContext* context) {
  GObjectOwner<WebKitWebView> view(
      WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context))));
  webkit_web_context_prefetch_dns(context, "127.0.0.1");
  webkit_web_view_evaluate_javascript(view.get(), "throw 0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return view;
}

}  // namespace dorv::platform
