// The files compiled into the program; the build writes their definitions
// (cmake/embed_files.cmake).
#pragma once

#include <span>

#include "config/config.h"

namespace dorv::embedded {

std::span<const EmbeddedFile> frontend_files();
std::span<const unsigned char> window_icon_png();

}  // namespace dorv::embedded
