#include "platform/url.h"

#include <glib.h>

#include <memory>

namespace dorv::platform {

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
