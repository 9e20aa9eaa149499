// A folder that already exists made the user's alone, on Linux: the step
// that create_private_folders takes for the folder it names, also for
// folders the program finds but never creates (what an older version left).
// Defined in platform/linux/file.cpp.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace dorv::platform {

// The folder at `folder`, or the one a link there leads to, made 0700 when
// it belongs to the user; one that belongs to another user is left as it is
// and refused, naming that user. False: nothing is there. Error text: the
// system's description, or "pertence a outro usuário (<name>)".
Result<bool> make_folder_private(const std::filesystem::path& folder);

}  // namespace dorv::platform
