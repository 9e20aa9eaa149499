// The import offer with a stand-in for the person at the screen and real
// Node.js import scripts: a stand-in that records how it was started, and the
// reference server's own.
#include "startup/legacy_import.h"

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "support/recording_shell.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

namespace fs = std::filesystem;
using platform::MessageButtons;
using platform::MessageIcon;
using testing::read_file;
using testing::RecordingShell;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::write_file;

const fs::path fixtures = fs::path(DORV_TEST_FIXTURES) / "import";
const fs::path repository = fs::path(DORV_TEST_FIXTURES) / ".." / ".." / "..";

const RecordingShell::Message second_offer{
    "Você já usa o Dorv em outra pasta (por exemplo, a versão web)?\n\n"
    "Posso copiar seus projetos e conversas para o Dorv Desktop. Os arquivos originais não "
    "serão alterados nem apagados.\n\n"
    "Escolher a pasta do Dorv antigo agora?",
    MessageIcon::information, MessageButtons::yes_no};
const RecordingShell::Message wrong_folder{
    "Essa pasta não tem projetos.json. Escolha a pasta onde o Dorv antigo está instalado.",
    MessageIcon::warning, MessageButtons::ok};
const std::string picker_title = "Pasta do Dorv antigo (a que contém projetos.json)";

RecordingShell::Message first_offer(const fs::path& app_folder) {
  return {"Encontrei dados do Dorv em " + app_folder.string() +
              ".\n\nCopiar seus projetos e conversas para o Dorv Desktop? Os arquivos originais "
              "não serão alterados nem apagados.",
          MessageIcon::information, MessageButtons::yes_no};
}

std::string describe(const std::vector<RecordingShell::Message>& messages) {
  std::string text;
  for (const auto& message : messages) {
    text += "[" + std::to_string(static_cast<int>(message.icon)) + "," +
            std::to_string(static_cast<int>(message.buttons)) + "] " + message.text + "\n";
  }
  return text;
}

// An old installation with projetos.json and the stand-in import script.
fs::path old_installation(const fs::path& where) {
  fs::create_directories(where.parent_path());
  fs::copy(fixtures / "old-app", where, fs::copy_options::recursive);
  return where;
}

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += digits[value >> 4];
    text += digits[value & 0xF];
  }
  return text;
}

class LegacyImportTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("MIGRAR_STANDIN_RECORD", record_.c_str(), 1); }
  void TearDown() override {
    for (const char* name : {"MIGRAR_STANDIN_RECORD", "MIGRAR_STANDIN_STDERR_HEX", "MIGRAR_STANDIN_EXIT",
                             "MIGRAR_STANDIN_PROBE", "DORV_NODE"}) {
      unsetenv(name);
    }
  }

  // How the stand-in script was started, or "" when it never ran.
  std::string recorded_run() { return fs::exists(record_) ? read_file(record_) : ""; }

  static std::string run_of(const fs::path& old_folder, const fs::path& data_folder,
                            const std::string& probe = "") {
    return "script=" + (old_folder / "src/backend/migrar.mjs").string() + "\ncwd=" + old_folder.string() +
           "\narg=" + old_folder.string() + "\narg=" + data_folder.string() + "\nprobe=" + probe + "\n";
  }

  TempFolder scratch_;
  fs::path record_ = scratch_ / "record";
};

// Where the program looks and what the person answers, and what must follow.
struct Layout {
  fs::path app;
  fs::path data;
};

struct OfferCase {
  const char* name;
  std::function<Layout(const fs::path& scratch)> arrange;
  std::vector<platform::MessageAnswer> answers;  // to the messages, in order
  std::vector<std::optional<std::string>> picks;  // names under scratch; "" an empty path
  std::function<std::vector<RecordingShell::Message>(const Layout&)> expected_messages;
  std::size_t pickers_shown;
  bool marker_left;
  std::optional<std::string> migrated_from;  // "app", or a name under scratch
};

Layout with_old_app(const fs::path& scratch) { return {old_installation(scratch / "app"), scratch / "data"}; }

Layout with_plain_app(const fs::path& scratch) {
  fs::create_directories(scratch / "app");
  return {scratch / "app", scratch / "data"};
}

std::vector<RecordingShell::Message> none(const Layout&) { return {}; }
std::vector<RecordingShell::Message> only_second(const Layout&) { return {second_offer}; }
std::vector<RecordingShell::Message> only_first(const Layout& layout) { return {first_offer(layout.app)}; }

using enum platform::MessageAnswer;

const OfferCase offer_cases[] = {
    {"the application folder is the data folder: only the second offer",
     [](const fs::path& scratch) {
       const auto app = with_plain_app(scratch).app;
       return Layout{app, app};
     },
     {yes},
     {std::nullopt},
     only_second,
     1,
     false,
     std::nullopt},
    {"the same folder with a trailing separator",
     [](const fs::path& scratch) {
       const auto app = with_plain_app(scratch).app;
       return Layout{app, app.string() + "/"};
     },
     {yes},
     {std::nullopt},
     only_second,
     1,
     false,
     std::nullopt},
    {"folders differing only in letter case are different folders",
     [](const fs::path& scratch) {
       return Layout{old_installation(scratch / "app"), scratch / "APP"};
     },
     {no},
     {},
     only_first,
     0,
     true,
     std::nullopt},
    {"old data in the application folder: the first offer, Yes imports from it",
     with_old_app,
     {yes},
     {},
     only_first,
     0,
     false,
     "app"},
    {"declining the first offer leaves the marker and asks nothing more",
     with_old_app,
     {no},
     {},
     only_first,
     0,
     true,
     std::nullopt},
    {"projetos.json already in the data folder: no question at all",
     [](const fs::path& scratch) {
       auto layout = with_old_app(scratch);
       write_file(layout.data / "projetos.json", "[]");
       return layout;
     },
     {},
     {},
     none,
     0,
     false,
     std::nullopt},
    {"projetos.json in the data folder counts even as a folder",
     [](const fs::path& scratch) {
       auto layout = with_plain_app(scratch);
       fs::create_directories(layout.data / "projetos.json");
       return layout;
     },
     {},
     {},
     none,
     0,
     false,
     std::nullopt},
    {"a refusal marker that is a folder suppresses every offer",
     [](const fs::path& scratch) {
       auto layout = with_old_app(scratch);
       fs::create_directories(layout.data / ".migracao-recusada");
       return layout;
     },
     {},
     {},
     none,
     0,
     true,
     std::nullopt},
    {"a refusal marker that is a dangling link suppresses every offer",
     [](const fs::path& scratch) {
       auto layout = with_plain_app(scratch);
       fs::create_directories(layout.data);
       fs::create_symlink(scratch / "nowhere", layout.data / ".migracao-recusada");
       return layout;
     },
     {},
     {},
     none,
     0,
     true,
     std::nullopt},
    {"projetos.json in the application folder must be a file",
     [](const fs::path& scratch) {
       fs::create_directories(scratch / "app/projetos.json");
       return Layout{scratch / "app", scratch / "data"};
     },
     {no},
     {},
     only_second,
     0,
     true,
     std::nullopt},
    {"declining the second offer leaves the marker",
     with_plain_app,
     {no},
     {},
     only_second,
     0,
     true,
     std::nullopt},
    {"the first offer closed without an answer: no marker, no import, no second offer",
     with_old_app,
     {dismissed},
     {},
     only_first,
     0,
     false,
     std::nullopt},
    {"the second offer closed without an answer: no marker and no picker",
     with_plain_app,
     {dismissed},
     {},
     only_second,
     0,
     false,
     std::nullopt},
    {"a picked folder without projetos.json: a warning, the picker again; cancel leaves no marker",
     [](const fs::path& scratch) {
       fs::create_directories(scratch / "elsewhere");
       return with_plain_app(scratch);
     },
     {yes, yes},
     {"elsewhere", std::nullopt},
     [](const Layout&) {
       return std::vector{second_offer, wrong_folder};
     },
     2,
     false,
     std::nullopt},
    {"a choice that is no local folder: the picker again without a word",
     with_plain_app,
     {yes},
     {"", std::nullopt},
     only_second,
     2,
     false,
     std::nullopt},
    {"a picked old installation is imported from",
     [](const fs::path& scratch) {
       old_installation(scratch / "old");
       return with_plain_app(scratch);
     },
     {yes},
     {"old"},
     only_second,
     1,
     false,
     "old"},
};

TEST_F(LegacyImportTest, OffersAsTheDataFolderAndTheAnswersDecide) {
  for (const auto& each : offer_cases) {
    SCOPED_TRACE(each.name);
    TempFolder scratch;
    const Layout layout = each.arrange(scratch.path());
    fs::remove(record_);
    setenv("MIGRAR_STANDIN_PROBE", "ambiente ç", 1);
    RecordingShell shell;
    std::size_t answered = 0;
    shell.answer = [&](const RecordingShell::Message&) {
      return answered < each.answers.size() ? each.answers[answered++] : platform::MessageAnswer::no;
    };
    std::size_t picked = 0;
    shell.folder_answer = [&](std::string_view) -> std::optional<fs::path> {
      if (picked >= each.picks.size() || !each.picks[picked]) return std::nullopt;
      const std::string name = *each.picks[picked++];
      return name.empty() ? fs::path() : scratch.path() / name;
    };

    auto result = offer_legacy_import(shell.handle(), layout.app, layout.data);

    ASSERT_TRUE(result.ok()) << error_text(result);
    EXPECT_EQ(describe(shell.messages()), describe(each.expected_messages(layout)));
    EXPECT_EQ(shell.picker_titles(), std::vector<std::string>(each.pickers_shown, picker_title));
    const auto marker = layout.data / ".migracao-recusada";
    EXPECT_EQ(fs::exists(fs::symlink_status(marker)), each.marker_left);
    if (fs::is_regular_file(marker)) {
      EXPECT_EQ(fs::file_size(marker), 0u);
    }
    const auto old_folder = !each.migrated_from            ? fs::path()
                            : *each.migrated_from == "app" ? layout.app
                                                           : scratch.path() / *each.migrated_from;
    EXPECT_EQ(recorded_run(), each.migrated_from ? run_of(old_folder, layout.data, "ambiente ç") : "");
  }
}

TEST_F(LegacyImportTest, AFailedMigrationIsTheOffersResult) {
  const auto app = old_installation(scratch_ / "app");
  setenv("MIGRAR_STANDIN_EXIT", "1", 1);
  setenv("MIGRAR_STANDIN_STDERR_HEX", hex("sem espaço\n").c_str(), 1);
  RecordingShell shell;

  auto result = offer_legacy_import(shell.handle(), app, scratch_ / "data");

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(error_text(result), "a migração falhou: sem espaço");
  EXPECT_FALSE(fs::exists(scratch_ / "data/.migracao-recusada"));
}

TEST_F(LegacyImportTest, AFailedScriptIsReportedWithWhatItSaidTrimmedAndMadeValid) {
  struct Case {
    const char* name;
    std::string standard_error;
    const char* exit_code;
    std::optional<std::string> expected;  // nothing: success
  };
  const Case cases[] = {
      {"white space only", " \n\t\xC2\xA0\xE3\x80\x80 \r\n", "1", "a migração falhou: "},
      {"nothing at all", "", "2", "a migração falhou: "},
      {"surrounding white space", "  erro X \n", "1", "a migração falhou: erro X"},
      {"inner lines kept", "\nlinha 1\nlinha 2\n", "1", "a migração falhou: linha 1\nlinha 2"},
      {"invalid UTF-8",
       "\xFF"
       "erro \xC3(x \xE2\x82",
       "1",
       "a migração falhou: \xEF\xBF\xBD"
       "erro \xEF\xBF\xBD(x \xEF\xBF\xBD"},
      {"exit 0 with complaints is a success", "aviso\n", "0", std::nullopt},
  };
  const auto old_folder = old_installation(scratch_ / "old");
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    setenv("MIGRAR_STANDIN_STDERR_HEX", hex(each.standard_error).c_str(), 1);
    setenv("MIGRAR_STANDIN_EXIT", each.exit_code, 1);
    auto result = run_migration(old_folder, scratch_ / "data");
    if (each.expected) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(error_text(result), *each.expected);
    } else {
      EXPECT_TRUE(result.ok()) << error_text(result);
    }
  }
}

TEST_F(LegacyImportTest, AFolderWithoutTheScriptFailsWithNodesReport) {
  write_file(scratch_ / "old/projetos.json", "[]");
  auto result = run_migration(scratch_ / "old", scratch_ / "data");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(error_text(result), StartsWith("a migração falhou: "));
  EXPECT_THAT(error_text(result), ::testing::HasSubstr("migrar.mjs"));
  EXPECT_GT(error_text(result).size(), std::string("a migração falhou: ").size());
}

TEST_F(LegacyImportTest, AMissingNodeProgramOrADataFolderThatCannotBeMadeStopsBeforeTheScript) {
  const auto old_folder = old_installation(scratch_ / "old");
  setenv("DORV_NODE", (scratch_ / "no-such-node").c_str(), 1);
  auto result = run_migration(old_folder, scratch_ / "data");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(error_text(result), "migração: No such file or directory");
  unsetenv("DORV_NODE");

  write_file(scratch_ / "in-the-way", "");
  result = run_migration(old_folder, scratch_ / "in-the-way/data");
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(error_text(result), StartsWith("pasta de dados: "));
  EXPECT_GT(error_text(result).size(), std::string("pasta de dados: ").size());
  EXPECT_EQ(recorded_run(), "");
}

TEST_F(LegacyImportTest, TheRefusalMarkerIsAnEmptyFileMadeWithItsFolders) {
  const auto data = scratch_ / "deep/down/data";
  ASSERT_TRUE(mark_refusal(data).ok());
  EXPECT_TRUE(fs::is_regular_file(data / ".migracao-recusada"));
  EXPECT_EQ(fs::file_size(data / ".migracao-recusada"), 0u);

  write_file(data / ".migracao-recusada", "conteúdo antigo");
  ASSERT_TRUE(mark_refusal(data).ok());
  EXPECT_EQ(fs::file_size(data / ".migracao-recusada"), 0u);
}

TEST_F(LegacyImportTest, AMarkerThatCannotBeWrittenGivesTheBareDescription) {
  write_file(scratch_ / "in-the-way", "");
  auto result = mark_refusal(scratch_ / "in-the-way/data");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(error_text(result), std::make_error_code(std::errc::not_a_directory).message());

  fs::create_directories(scratch_ / "data/.migracao-recusada");
  result = mark_refusal(scratch_ / "data");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(error_text(result), "Is a directory");
}

// Every path under `folder` with its content ("" for folders).
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.emplace_back(fs::relative(entry.path(), folder).string(),
                         entry.is_regular_file() ? read_file(entry.path()) : "");
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(LegacyImportTest, ARealImportCopiesProjectsAndConversationsAndLeavesTheOldFolderAlone) {
  const auto old_folder = scratch_ / "velho";
  const std::string projects = R"([{"nome":"Projeto antigo","pasta":"/tmp/x"}])";
  write_file(old_folder / "projetos.json", projects);
  write_file(old_folder / "conversas/primeira.json", R"({"mensagens":["olá"]})");
  write_file(old_folder / "conversas/pasta/segunda.json", "{}");
  fs::create_directories(old_folder / "src/backend");
  fs::copy_file(repository / "src/backend/migrar.mjs", old_folder / "src/backend/migrar.mjs");
  const auto before = snapshot(old_folder);
  const auto data = scratch_ / "dados";
  RecordingShell shell;

  auto result = offer_legacy_import(shell.handle(), old_folder, data);

  ASSERT_TRUE(result.ok()) << error_text(result);
  EXPECT_EQ(describe(shell.messages()), describe({first_offer(old_folder)}));
  EXPECT_EQ(read_file(data / "projetos.json"), projects);
  EXPECT_EQ(read_file(data / "conversas/primeira.json"), R"({"mensagens":["olá"]})");
  EXPECT_EQ(read_file(data / "conversas/pasta/segunda.json"), "{}");
  EXPECT_FALSE(fs::exists(data / ".migracao-recusada"));
  EXPECT_EQ(snapshot(old_folder), before);

  // Imported once, never offered again.
  RecordingShell later;
  ASSERT_TRUE(offer_legacy_import(later.handle(), old_folder, data).ok());
  EXPECT_TRUE(later.messages().empty());
}

// DORV_APP_DIR may be relative; the script runs inside the old folder and
// must still find both folders where the shell meant them.
TEST_F(LegacyImportTest, RelativeFoldersAreHandedToTheScriptWhole) {
  const auto old_folder = scratch_ / "velho";
  write_file(old_folder / "projetos.json", "[]");
  fs::create_directories(old_folder / "src/backend");
  fs::copy_file(repository / "src/backend/migrar.mjs", old_folder / "src/backend/migrar.mjs");
  const auto working_folder = fs::current_path();
  fs::current_path(scratch_.path());

  auto result = run_migration("velho", "dados");
  fs::current_path(working_folder);

  ASSERT_TRUE(result.ok()) << error_text(result);
  EXPECT_EQ(read_file(scratch_ / "dados/projetos.json"), "[]");
}

}  // namespace
}  // namespace dorv
