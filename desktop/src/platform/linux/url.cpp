#include "platform/url.h"

#include <glib.h>

#include <memory>

namespace dorv::platform {
namespace {

bool is_ascii_space(char c) { return g_ascii_isspace(c) != FALSE; }

// Relaxed parsing reads a few texts its own way: it ends a host at ';' and
// drops white space inside it, where a web engine sees no valid address at
// all. No engine hands such an address over; one that comes anyway is not
// given the benefit of the doubt.
bool host_written_oddly(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return false;
  std::string_view authority = text.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  while (!authority.empty() && is_ascii_space(authority.back())) authority.remove_suffix(1);
  for (const char c : authority) {
    if (c == ';' || is_ascii_space(c)) return true;
  }
  return false;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  // The parser reads a C string: with a NUL inside, it would judge only the
  // part before it while the whole text is kept.
  if (text.find('\0') != std::string_view::npos) return error("endereço inválido");
  if (host_written_oddly(text)) return error("endereço inválido");
  // Pages hold addresses the strict grammar refuses (a stray '%', a bad
  // escape, an escaped byte that is not UTF-8): read them as written.
  GError* failure = nullptr;
  const std::string owned(text);
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(owned.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
                  &failure),
      g_uri_unref);
  if (!uri) {
    std::string description = failure ? failure->message : "endereço inválido";
    g_clear_error(&failure);
    return error(std::move(description));
  }
  Url url;
  url.text = owned;
  url.scheme = g_uri_get_scheme(uri.get());
  if (const char* host = g_uri_get_host(uri.get())) url.host = host;
  if (const int port = g_uri_get_port(uri.get()); port >= 0) {
    url.port = static_cast<std::uint16_t>(port);
  }
  return url;
}

}  // namespace dorv::platform
