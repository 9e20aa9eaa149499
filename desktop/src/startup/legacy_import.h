// Bringing the projects and conversations of an older installation into the
// data base folder, offered once at startup. Runs on the startup thread; the
// old folder is only ever read.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/shell.h"

namespace dorv {

// Offers the import when the data base folder holds neither projects nor the
// refusal marker: first the application folder's own data, when it has any,
// otherwise a folder the user picks. Error text: why the import or the
// marker failed, ready to show.
Status offer_legacy_import(platform::AppHandle app, const std::filesystem::path& app_folder,
                           const std::filesystem::path& data_folder);

// Asks for the old installation's folder until the user picks one holding
// projetos.json or cancels (nothing).
std::optional<std::filesystem::path> pick_old_folder(platform::AppHandle app);

// Runs the server's import script from `old_folder` into `data_folder`,
// creating the latter first. Error text: ready to show.
Status run_migration(const std::filesystem::path& old_folder, const std::filesystem::path& data_folder);

// Leaves the marker that stops every later offer. Error text: the system's
// description.
Status mark_refusal(const std::filesystem::path& data_folder);

}  // namespace dorv
