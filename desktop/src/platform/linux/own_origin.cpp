#include "platform/linux/own_origin.h"

#include <webkit2/webkit2.h>

#include "platform/linux/gobject.h"

namespace dorv::platform {
namespace {

constexpr const char* own_scheme = "dorv";

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* missing = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "não encontrado");
  webkit_uri_scheme_request_finish_error(request, missing);
  g_error_free(missing);
}

// Each response carries its own nonce, in the page and in its policy.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto own_pages = reinterpret_cast<OwnPageSource>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto page = own_pages != nullptr ? own_pages(path != nullptr ? path : "") : std::nullopt;
  if (!page) return finish_not_found(request);

  GBytes* body = g_bytes_new(page->body.data(), page->body.size());
  const GObjectOwner<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  g_bytes_unref(body);  // the stream holds its own reference
  const GObjectOwner<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page->body.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), page->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", page->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void serve_own_origin(WebKitWebContext* context, OwnPageSource own_pages) {
  webkit_web_context_register_uri_scheme(context, own_scheme, serve_request,
                                         reinterpret_cast<gpointer>(own_pages), nullptr);
}

}  // namespace dorv::platform
