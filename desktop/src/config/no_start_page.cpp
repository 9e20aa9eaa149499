// For a build that has no decoder for the embedded files (the Windows
// cross-build, until its web view serves the start page): the shell's own
// origin then serves nothing.
#include "config/start_page.h"

namespace dorv {

std::optional<platform::OwnPage> own_page(std::string_view /*path*/) { return std::nullopt; }

}  // namespace dorv
