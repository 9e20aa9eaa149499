// Any address a page may ask for: it stays in the window only when it is the
// server's own, http://127.0.0.1:<the server's port>, whatever its spelling.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.h"
#include "startup/navigation.h"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// The authority of `text` as written (after "//", before any of "/?#"),
// without user information, percent escapes decoded, in lower case.
std::string written_authority(std::string_view text) {
  const auto start = text.find("//");
  if (start == std::string_view::npos) return {};
  std::string_view authority = text.substr(start + 2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string decoded;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '%' && i + 2 < authority.size() + 1) {
      const auto high = hex_digit(authority[i + 1]);
      const auto low = i + 2 < authority.size() ? hex_digit(authority[i + 2]) : std::nullopt;
      if (high && low) {
        decoded.push_back(lower(static_cast<char>(*high * 16 + *low)));
        i += 2;
        continue;
      }
    }
    decoded.push_back(lower(authority[i]));
  }
  return decoded;
}

// "127.0.0.1:" and the port, leading zeros allowed.
bool is_own_authority(const std::string& authority, std::uint16_t port) {
  const std::string host = "127.0.0.1:";
  if (!authority.starts_with(host)) return false;
  std::string_view digits = std::string_view(authority).substr(host.size());
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits == std::to_string(port);
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The address as a lenient reader takes it, like the web engines: without
// white space around it, and without white space other than spaces inside.
std::string cleaned(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  std::string result;
  for (const char c : text) {
    if (c == ' ') {
      result += "%20";
    } else if (!is_ascii_space(c)) {
      result.push_back(c);
    }
  }
  return result;
}

bool written_as_http(std::string_view text) {
  std::string scheme(text.substr(0, 5));
  for (char& c : scheme) c = lower(c);
  return scheme == "http:";
}

}  // namespace

// Input: two bytes of server port, then the address.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto port = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  if (port == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto url = dorv::platform::parse_url(text);
  if (!url) return 0;
  if (dorv::classify_navigation(url.value(), port) != dorv::NavigationVerdict::stay) return 0;
  const auto& address = url.value();
  if (address.scheme != "http" || address.host != "127.0.0.1" || address.port != port) __builtin_trap();
  const std::string as_read = cleaned(address.text);
  if (!written_as_http(as_read)) __builtin_trap();
  if (!is_own_authority(written_authority(as_read), port)) __builtin_trap();
  return 0;
}
