#include "platform/url.h"

// windows.h before every other system header.
#include "platform/windows/win32.h"

#include <urlmon.h>

namespace dorv::platform {
namespace {

// An IUri released on every path.
class ParsedUri {
 public:
  ParsedUri(const std::wstring& text, DWORD flags) {
    if (FAILED(CreateUri(text.c_str(), flags, 0, &uri_))) uri_ = nullptr;
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
  ~ParsedUri() {
    if (uri_ != nullptr) uri_->Release();
  }
  IUri* get() const { return uri_; }

  // One text property; empty when the address has none.
  std::string text(Uri_PROPERTY property) const {
    BSTR value = nullptr;
    if (uri_->GetPropertyBSTR(property, &value, 0) != S_OK || value == nullptr) {
      SysFreeString(value);
      return {};
    }
    std::string result = win32::utf8(std::wstring_view(value, SysStringLen(value)));
    SysFreeString(value);
    return result;
  }

 private:
  IUri* uri_ = nullptr;
};

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The parser fills in a scheme's default port; the port counts as written out
// only when the authority as written ends in ':' and digits after its host.
bool port_written_out(const std::string& authority) {
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string::npos || colon + 1 == authority.size()) return false;
  if (authority.find(']', colon) != std::string::npos) return false;  // inside an IPv6 host
  if (authority.find('[') != std::string::npos && authority.find(']') > colon) return false;
  for (std::size_t i = colon + 1; i < authority.size(); ++i) {
    if (authority[i] < '0' || authority[i] > '9') return false;
  }
  return true;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Pages hold addresses the strict grammar refuses, among them a '%' that
// starts no escape ("?q=100%", "/a%zz"), and urlmon refuses some of those
// outright. A browser reads such a '%' as itself, which is what "%25" says.
std::string escape_stray_percents(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    escaped += text[i];
    const bool starts_escape = i + 2 < text.size() && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2]);
    if (text[i] == '%' && !starts_escape) escaped += "25";
  }
  return escaped;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  // A NUL would end the text the parser sees while the whole text is kept.
  if (text.find('\0') != std::string_view::npos) return error("endereço inválido");
  if (host_written_oddly(text)) return error("endereço inválido");
  const std::wstring wide_text = win32::wide(escape_stray_percents(text));
  // No HTML clean-up: it drops white space and control characters wherever
  // they are, and urlmon would then judge a text other than the one given.
  constexpr DWORD as_given = Uri_CREATE_NO_DECODE_EXTRA_INFO | Uri_CREATE_NO_PRE_PROCESS_HTML_URI;
  const ParsedUri canonical(wide_text, as_given);
  const ParsedUri as_written(wide_text, as_given | Uri_CREATE_NO_CANONICALIZE);
  if (canonical.get() == nullptr || as_written.get() == nullptr) return error("endereço inválido");

  Url url;
  url.text = std::string(text);
  url.scheme = lower_case(canonical.text(Uri_PROPERTY_SCHEME_NAME));
  url.host = canonical.text(Uri_PROPERTY_HOST);
  if (port_written_out(as_written.text(Uri_PROPERTY_AUTHORITY))) {
    DWORD port = 0;
    if (canonical.get()->GetPort(&port) == S_OK && port <= 0xFFFF)
      url.port = static_cast<std::uint16_t>(port);
  }
  return url;
}

}  // namespace dorv::platform
