#include "platform/url.h"

namespace dorv::platform {
namespace {

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text as a lenient reader sees it: white space around it gone, white
// space other than spaces inside it gone ("http:/\r/host" is "http://host").
std::string as_read_leniently(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c == ' ' || !is_ascii_space(c)) result.push_back(c);
  }
  return result;
}

}  // namespace

// Each edition's parser reads some hosts its own way: urlmon decodes escapes
// in them ("127.0.0.%31" is 127.0.0.1 to it); GLib's relaxed parsing ends a
// host at ';' and drops white space inside it. A web engine hands over hosts
// already decoded and never with those characters in them; one that comes
// anyway is not given the benefit of the doubt, on either edition.
bool host_written_oddly(std::string_view written) {
  const std::string read = as_read_leniently(written);
  const std::string_view text = read;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.substr(colon + 1, 2) != "//") return false;
  std::string_view authority = text.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  for (const char c : authority) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == ';' || byte <= 0x20 || byte == 0x7f) return true;
  }
  return false;
}

std::optional<std::string> server_root(std::string_view address) {
  auto url = parse_url(address);
  if (!url || url->host.empty()) return std::nullopt;
  const bool ip6 = url->host.find(':') != std::string::npos;
  std::string root = url->scheme + "://" + (ip6 ? "[" + url->host + "]" : url->host);
  if (url->port) root += ":" + std::to_string(*url->port);
  return root + "/";
}

}  // namespace dorv::platform
