// The program's built-in identity and settings: one immutable value, built once.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace dorv {

// A file of the front-end folder, compiled into the program.
struct EmbeddedFile {
  std::string_view path;  // from the front-end folder, as a URL path: "/index.html"
  std::span<const unsigned char> bytes;
  std::size_t size = 0;  // once decompressed
  bool brotli = false;  // the bytes are compressed with Brotli
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  // The words of the shell's own boxes and screens.
  platform::ShellTexts shell_texts;
  // The content security policy of the shell's own pages.
  std::string content_security_policy;
  // The window icon: a 32x32 PNG, for the platform to decode and scale.
  std::span<const unsigned char> window_icon_png;
  // Every file of the front-end folder.
  std::span<const EmbeddedFile> frontend_files;
};

// Builds the context; the entry does this once, on a thread of its own.
AppContext build_app_context();

// The one context of this process, built on first use.
const AppContext& app_context();

}  // namespace dorv
