/*
 * Turns a request path and a nonce into a complete response from the embedded files. The nonce is
 * checked first, then the file is found and decoded, and the same nonce goes into both the policy
 * and the body. A failure at any of these steps gives no page.
 */
#include "config/start_page.h"

#include "config/brotli.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace dorv {
namespace {

bool usable_nonce(std::string_view nonce) {
  constexpr std::string_view allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-_=";
  return !nonce.empty() && nonce.find_first_not_of(allowed) == std::string_view::npos;
}

const EmbeddedFile* find_file(const AppContext& context, std::string_view path) {
  if (path == "/") path = "/index.html";
  // The match is exact and case-sensitive, so a query string or a missing leading slash finds
  // nothing.
  const auto found = std::ranges::find(context.frontend_files, path, &EmbeddedFile::path);
  return found == context.frontend_files.end() ? nullptr : &*found;
}

std::optional<std::string> contents_of(const EmbeddedFile& file) {
  if (file.brotli) return brotli_decompress(file.bytes, file.size);
  return std::string(file.bytes.begin(), file.bytes.end());
}

std::string mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> by_extension{{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [extension, type] : by_extension) {
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is not scanned again; `from` must
  // not be empty, or the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<platform::OwnPage> serve_embedded(const AppContext& context, std::string_view path,
                                                std::string_view nonce) {
  if (!usable_nonce(nonce)) return std::nullopt;
  const EmbeddedFile* file = find_file(context, path);
  if (file == nullptr) return std::nullopt;
  auto body = contents_of(*file);
  if (!body) return std::nullopt;

  // Browsers ignore a repeated directive, so the context's policy must not have a style-src of its
  // own. The type comes from the file's path because "/" has no extension.
  platform::OwnPage page{
      .body = std::move(*body),
      .content_security_policy =
          context.content_security_policy + "; style-src 'nonce-" + std::string(nonce) + "'",
      .mime_type = mime_type(file->path),
  };
  // Other types, JSON and SVG included, keep their bytes unchanged.
  if (page.mime_type.starts_with("text/")) replace_all(page.body, nonce_placeholder, nonce);
  return page;
}

}  // namespace dorv
