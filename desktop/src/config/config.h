// The program's built-in identity and settings: one immutable value, built once.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string pre_release;     // empty when there is none
  std::string build_metadata;  // empty when there is none
};

// What the installable package says about itself.
struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;  // the name of the package and of the installed program
};

// A file of the front-end folder, compressed with Brotli into the program.
struct EmbeddedFile {
  std::string_view path;  // from the front-end folder, as a URL path: "/index.html"
  std::span<const unsigned char> brotli;
  std::size_t size = 0;  // once decompressed
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  // The content security policy of the shell's own pages.
  std::string content_security_policy;
  // Where the embedded front-end files came from, relative to desktop/.
  std::string frontend_folder;
  // The package's icon files, relative to desktop/, in the order given.
  std::vector<std::string> icons;
  // Labels of windows the configuration itself declares; the startup
  // sequence builds the main window on its own.
  std::vector<std::string> windows;
  // Capabilities granted to pages.
  std::vector<std::string> capabilities;
  PackageInfo package;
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
