#include "startup/legacy_import.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "config/app_paths.h"
#include "platform/file.h"
#include "platform/process.h"

namespace dorv {
namespace {

namespace fs = std::filesystem;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

constexpr const char* projects_file = "projetos.json";
constexpr const char* refusal_marker = ".migracao-recusada";
constexpr const char* migration_script = "src/backend/migrar.mjs";

constexpr const char* second_offer_text =
    "Você já usa o Dorv em outra pasta (por exemplo, a versão web)?\n\n"
    "Posso copiar seus projetos e conversas para o Dorv Desktop. Os arquivos originais não "
    "serão alterados nem apagados.\n\n"
    "Escolher a pasta do Dorv antigo agora?";
constexpr const char* picker_title = "Pasta do Dorv antigo (a que contém projetos.json)";
constexpr const char* wrong_folder_text =
    "Essa pasta não tem projetos.json. Escolha a pasta onde o Dorv antigo está instalado.";

std::string first_offer_text(const fs::path& app_folder) {
  return "Encontrei dados do Dorv em " + utf8_of(app_folder) +
         ".\n\nCopiar seus projetos e conversas para o Dorv Desktop? Os arquivos originais não "
         "serão alterados nem apagados.";
}

// The named parts of a path; the empty one a trailing separator leaves is
// not a part, so "/a/b/" and "/a/b" name the same folder.
std::vector<fs::path> parts_of(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool same_folder(const fs::path& a, const fs::path& b) { return parts_of(a) == parts_of(b); }

// Any kind of entry counts, a dangling link too. An entry the system cannot
// tell us about counts as well: better no offer than one over data we
// cannot see.
bool something_at(const fs::path& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

bool holds_projects(const fs::path& folder) {
  std::error_code ignored;
  return fs::is_regular_file(folder / projects_file, ignored);
}

bool data_folder_settled(const fs::path& data_folder) {
  return something_at(data_folder / projects_file) || something_at(data_folder / refusal_marker);
}

bool first_offer_applies(const fs::path& app_folder, const fs::path& data_folder) {
  return !same_folder(app_folder, data_folder) && holds_projects(app_folder) &&
         !data_folder_settled(data_folder);
}

// The path from the file system's root; as given when the working folder
// cannot be read, which the script then reports.
fs::path whole_path(const fs::path& path) {
  std::error_code failure;
  fs::path whole = fs::absolute(path, failure);
  return failure ? path : whole;
}

// What the script said on standard error, fit to show: valid UTF-8 without
// the surrounding white space.
std::string script_complaint(const std::string& standard_error) {
  return std::string(trim_unicode_whitespace(replace_invalid_utf8(standard_error)));
}

}  // namespace

Status offer_legacy_import(platform::AppHandle app, const fs::path& app_folder, const fs::path& data_folder) {
  // Only No refuses: an offer closed without an answer leaves no marker, so
  // it comes back at the next start, as a cancelled folder pick does.
  if (first_offer_applies(app_folder, data_folder)) {
    switch (
        app->show_message(first_offer_text(app_folder), MessageIcon::information, MessageButtons::yes_no)) {
      case MessageAnswer::yes:
        return run_migration(app_folder, data_folder);
      case MessageAnswer::no:
        return mark_refusal(data_folder);
      case MessageAnswer::dismissed:
        return Ok{};
    }
  }
  if (data_folder_settled(data_folder)) return Ok{};
  switch (app->show_message(second_offer_text, MessageIcon::information, MessageButtons::yes_no)) {
    case MessageAnswer::yes:
      break;
    case MessageAnswer::no:
      return mark_refusal(data_folder);
    case MessageAnswer::dismissed:
      return Ok{};
  }
  const auto old_folder = pick_old_folder(app);
  if (!old_folder) return Ok{};
  return run_migration(*old_folder, data_folder);
}

std::optional<fs::path> pick_old_folder(platform::AppHandle app) {
  for (;;) {
    auto picked = app->pick_folder(picker_title);
    if (!picked) return std::nullopt;
    // Not a local folder: nothing to say about it, just ask again.
    if (picked->empty()) continue;
    if (holds_projects(*picked)) return picked;
    app->show_message(wrong_folder_text, MessageIcon::warning, MessageButtons::ok);
  }
}

Status run_migration(const fs::path& old_folder, const fs::path& data_folder) {
  if (auto created = platform::create_private_folders(data_folder); !created) {
    return error("pasta de dados: " + error_text(created));
  }
  platform::Command command;
  command.program = resolve_node_program();
  // The script runs inside the old folder: relative folders would be read
  // from there a second time, so it gets them whole.
  command.arguments = {migration_script, utf8_of(whole_path(old_folder)), utf8_of(whole_path(data_folder))};
  command.working_folder = old_folder;
  auto run = platform::run_and_capture(command);
  if (!run) return error("migração: " + error_text(run));
  if (run->exit_code == 0) return Ok{};
  return error("a migração falhou: " + script_complaint(run->standard_error));
}

Status mark_refusal(const fs::path& data_folder) {
  if (auto created = platform::create_private_folders(data_folder); !created) return created;
  auto marker = platform::create_truncated(data_folder / refusal_marker);
  if (!marker) return marker.failure();
  return Ok{};
}

}  // namespace dorv
