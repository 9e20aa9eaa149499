// The web engine's context and its processes, started ahead of the window
// that takes them. On the UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

#include "common/result.h"
#include "platform/linux/gobject.h"

namespace dorv::platform {

// The context every view shares, with the engine's storage and cache below
// `data_folder` (the data base folder), in folders of the user's alone, as
// the Windows edition keeps its runtime's. Error text: the folder that could
// not be made ready and why.
Result<GObjectOwner<WebKitWebContext>> make_engine_context(const Result<std::filesystem::path>& data_folder);

// A web view of `context` that has started the engine's processes, the web
// and the network process, with nothing loaded. Never shown until a window
// takes it.
GObjectOwner<WebKitWebView> start_web_engine(WebKitWebContext* context);

}  // namespace dorv::platform
