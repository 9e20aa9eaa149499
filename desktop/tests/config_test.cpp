// The built-in configuration and the start page served from the files
// compiled into the program, checked against the files they came from.
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/start_page.h"
#include "supervisor/secrets.h"
#include "support/temp_folder.h"

namespace dorv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_file;

const std::filesystem::path desktop_dir = DORV_DESKTOP_DIR;
const std::filesystem::path frontend_dir = DORV_FRONTEND_DIR;

const std::string start_page_source = read_file(frontend_dir / "index.html");

// The start page's one style, with `nonce` in its attribute.
std::string start_page_style(std::string_view nonce) {
  return "<style nonce=\"" + std::string(nonce) +
         "\">html,body{height:100%;margin:0;background:#14151a;color:#c9ccd6;"
         "font:15px system-ui;display:grid;place-items:center}</style>";
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size in a PNG's header, or zeros when the bytes are not a PNG.
PngSize png_size(std::span<const unsigned char> png) {
  static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin()) ||
      !std::equal(png.begin() + 12, png.begin() + 16, "IHDR")) {
    return {};
  }
  const auto big_endian = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | std::uint32_t{png[at + 2]} << 8 |
           std::uint32_t{png[at + 3]};
  };
  return {big_endian(16), big_endian(20)};
}

PngSize png_size(const std::string& png) {
  return png_size(std::span(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
}

// Written here by hand, so that a wrong value in settings.json fails.
TEST(AppContext, CarriesTheProgramsIdentityAndThePolicyOfItsOwnPages) {
  const AppContext& context = app_context();
  EXPECT_EQ(context.product_name, "Dorv");
  EXPECT_EQ(context.identifier, "app.dorv.desktop");
  EXPECT_EQ(context.content_security_policy, "default-src 'self'");
}

// The words the shell shows of its own accord, written here by hand as a
// person reads them.
TEST(AppContext, CarriesTheWordsOfTheShellsOwnBoxesAndScreens) {
  const platform::ShellTexts& texts = app_context().shell_texts;
  struct Case {
    const char* what;
    const std::string& text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"the leave-page question", texts.leave_page_question,
       "Sair desta página? As alterações que você fez podem não ser salvas."},
      {"the session's end held", texts.session_end_reason, "Há trabalho não salvo no Dorv."},
      {"the save dialog's title", texts.save_dialog_title, "Salvar arquivo"},
      {"the find bar's hint", texts.find_bar.hint, "Localizar na página"},
      {"the find bar's previous", texts.find_bar.previous, "Resultado anterior"},
      {"the find bar's next", texts.find_bar.next, "Próximo resultado"},
      {"the find bar's close", texts.find_bar.close, "Fechar"},
      {"no match", texts.find_bar.no_match, "Nenhum resultado"},
      {"one match", texts.find_bar.one_match, "1 resultado"},
      {"many matches", texts.find_bar.many_matches, "{n} resultados"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.what;
}

// The front-end folder as the server would see it: "/" and the path of each
// file below it.
std::vector<std::string> frontend_paths() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(frontend_dir)) {
    if (entry.is_regular_file()) {
      paths.push_back("/" + entry.path().lexically_relative(frontend_dir).generic_string());
    }
  }
  std::ranges::sort(paths);
  return paths;
}

TEST(AppContext, EmbedsEveryFileOfTheFrontEndFolderAsItIs) {
  const AppContext& context = app_context();
  std::vector<std::string> embedded;
  for (const EmbeddedFile& file : context.frontend_files) embedded.emplace_back(file.path);
  std::ranges::sort(embedded);
  EXPECT_EQ(embedded, frontend_paths());

  // A file without a placeholder arrives byte for byte; in one with
  // placeholders, each becomes the nonce and nothing else changes size.
  const std::string nonce = "n0nce";
  for (const std::string& path : embedded) {
    const auto page = serve_embedded(context, path, nonce);
    ASSERT_TRUE(page) << path;
    const std::string source = read_file(frontend_dir / path.substr(1));
    const std::size_t placeholders = count(source, nonce_placeholder);
    if (placeholders == 0 || !page->mime_type.starts_with("text/")) {
      EXPECT_EQ(page->body, source) << path;
      continue;
    }
    EXPECT_EQ(count(page->body, nonce_placeholder), 0u) << path;
    EXPECT_EQ(count(page->body, nonce), placeholders + count(source, nonce)) << path;
    EXPECT_EQ(page->body.size() + placeholders * (nonce_placeholder.size() - nonce.size()), source.size())
        << path;
  }
}

TEST(AppContext, PackageIconsAreThePngAndIcoFilesOfTheirNames) {
  for (const std::string_view icon : settings::icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(desktop_dir / icon)) << icon;
  }
  struct Case {
    const char* file;
    std::uint32_t size;
  };
  for (const Case& each :
       {Case{"icons/32x32.png", 32}, Case{"icons/128x128.png", 128}, Case{"icons/128x128@2x.png", 256}}) {
    const PngSize size = png_size(read_file(desktop_dir / each.file));
    EXPECT_EQ(size.width, each.size) << each.file;
    EXPECT_EQ(size.height, each.size) << each.file;
  }
}

TEST(AppContext, WindowIconIsThe32PixelPngOfThePackage) {
  const auto icon = app_context().window_icon_png;
  EXPECT_EQ(std::string(icon.begin(), icon.end()), read_file(desktop_dir / "icons/32x32.png"));
  EXPECT_EQ(png_size(icon).width, 32u);
  EXPECT_EQ(png_size(icon).height, 32u);
}

// ---- the start page ------------------------------------------------------------

TEST(StartPage, IsTheFrontEndPageWithTheNonceInItsStyleAndPolicy) {
  const std::string nonce = random_hex_secret(16);
  const auto page = serve_embedded(app_context(), "/index.html", nonce);
  ASSERT_TRUE(page);
  // The page as written, its style's nonce the only change.
  const std::string written = start_page_style(nonce_placeholder);
  const auto style_at = start_page_source.find(written);
  ASSERT_NE(style_at, std::string::npos);
  EXPECT_EQ(page->body, start_page_source.substr(0, style_at) + start_page_style(nonce) +
                            start_page_source.substr(style_at + written.size()));
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(page->content_security_policy, "default-src 'self'; style-src 'nonce-" + nonce + "'");
}

TEST(StartPage, RootIsTheSamePage) {
  const auto root = serve_embedded(app_context(), "/", "abc");
  const auto index = serve_embedded(app_context(), "/index.html", "abc");
  ASSERT_TRUE(root && index);
  EXPECT_EQ(root->body, index->body);
  EXPECT_EQ(root->content_security_policy, index->content_security_policy);
}

TEST(StartPage, EachResponseCarriesOnlyItsOwnNonce) {
  const std::string first = random_hex_secret(16);
  const std::string second = random_hex_secret(16);
  const auto one = serve_embedded(app_context(), "/index.html", first);
  const auto two = serve_embedded(app_context(), "/index.html", second);
  ASSERT_TRUE(one && two);
  EXPECT_NE(one->body.find(first), std::string::npos);
  EXPECT_EQ(one->body.find(second), std::string::npos);
  EXPECT_NE(two->body.find(second), std::string::npos);
  EXPECT_EQ(two->content_security_policy.find(first), std::string::npos);
}

TEST(StartPage, NoncesOfBase64AndBase64UrlAreAccepted) {
  for (const char* nonce : {"a", "0123abcdef", "Zm9vYmFy+/==", "Zm9v-_YmFy"}) {
    const auto page = serve_embedded(app_context(), "/index.html", nonce);
    ASSERT_TRUE(page) << nonce;
    EXPECT_NE(page->body.find(std::string("nonce=\"") + nonce + "\""), std::string::npos);
  }
}

// A nonce that could end the attribute or the header value is refused
// rather than written into either.
TEST(StartPage, UnusableNoncesGiveNothing) {
  for (const char* nonce : {"", "a\"b", "a'b", "a b", "a;b", "<x>", "a\nb", "ação"}) {
    EXPECT_FALSE(serve_embedded(app_context(), "/index.html", nonce)) << nonce;
  }
}

TEST(StartPage, PathsThatAreNotEmbeddedGiveNothing) {
  for (const char* path :
       {"", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/", "//index.html", "/./index.html",
        "/../ui/index.html", "/ui/index.html", "/favicon.ico", "/index.html?x=1"}) {
    EXPECT_FALSE(serve_embedded(app_context(), path, "abc")) << path;
  }
}

// The page loads nothing: its one style is inline and no script, image,
// link, frame or other resource is named.
TEST(StartPage, IsOneSelfContainedPage) {
  const std::string& page = start_page_source;
  EXPECT_TRUE(page.starts_with("<!doctype html>") || page.starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(count(page, "<html lang=\"pt-BR\">"), 1u);
  EXPECT_EQ(count(page, "<meta charset=\"utf-8\">"), 1u);
  EXPECT_EQ(count(page, "<title>Dorv</title>"), 1u);
  EXPECT_EQ(count(page, "<style"), 1u);
  EXPECT_EQ(count(page, start_page_style(nonce_placeholder)), 1u);
  EXPECT_EQ(count(page, "<body>Iniciando o Dorv\u2026</body>"), 1u);
  for (const char* loads :
       {"<script", "<img", "<link", "<iframe", "<object", "<embed", "src=", "href=", "url(", "@import"}) {
    EXPECT_EQ(count(page, loads), 0u) << loads;
  }
}

}  // namespace
}  // namespace dorv
