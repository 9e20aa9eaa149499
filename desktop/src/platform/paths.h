// Where the platform keeps the program and the user's data.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace dorv::platform {

// The folder that holds the running executable.
Result<std::filesystem::path> executable_folder();

// The user's local application-data folder (not created).
Result<std::filesystem::path> user_data_folder();

// The file name of the Node.js executable inside a bundled "node" folder.
extern const std::string_view bundled_node_file_name;

}  // namespace dorv::platform
