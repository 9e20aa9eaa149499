// The program's built-in identity and settings: one immutable value, built once.
#pragma once

#include <string>

namespace dorv {

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// Builds the context; the entry does this once, on a thread of its own.
AppContext build_app_context();

// The one context of this process, built on first use.
const AppContext& app_context();

}  // namespace dorv
