// The navigation policy's table, read by each edition's own URL parser: both
// must come to the same verdicts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/navigation.h"

namespace dorv::testing {

inline constexpr std::uint16_t navigation_port = 4321;

struct NavigationCase {
  std::string address;
  NavigationVerdict verdict;
};

inline std::vector<NavigationCase> navigation_cases() {
  using enum NavigationVerdict;
  return {
      {"http://127.0.0.1:4321/", stay},
      {"http://127.0.0.1:4321/projetos?x=1#y", stay},
      {"HTTP://127.0.0.1:4321/", stay},
      // Addresses a page may well hold that the strict grammar refuses: a
      // stray '%', a bad escape, an escaped byte that is not UTF-8.
      {"http://127.0.0.1:4321/busca?q=100%", stay},
      {"http://127.0.0.1:4321/a%zz", stay},
      {"http://127.0.0.1:4321/?x=%FF", stay},
      {"http://localhost:4321/", open_outside},
      {"http://127.0.0.1:4322/", open_outside},
      {"http://127.0.0.1/", open_outside},
      {"https://127.0.0.1:4321/", open_outside},
      {"http://[::1]:4321/", open_outside},
      {"http://127.0.0.2:4321/", open_outside},
      {"https://example.com/", open_outside},
      {"https://example.com/busca?q=100%", open_outside},
      // Look-alikes of the server's own address.
      {"http://127.0.0.1:4321@elsewhere.example/", open_outside},
      {"http://127.0.0.1.elsewhere.example:4321/", open_outside},
      {"mailto:alguem@example.com", refuse},
      {"file:///etc/passwd", refuse},
      {"data:text/html,oi", refuse},
      {"javascript:alert(1)", refuse},
      {"about:blank", refuse},
  };
}

// Texts no web engine hands over as they stand, which a lenient parser might
// still read as the server's own: refused by the parser, or not kept.
inline std::vector<std::string> never_stay() {
  return {
      "http://127.0.0.1:4321;.elsewhere.example/",
      "http://127.0.0.1;elsewhere.example:4321/",
      "http://127.0.0.1:4321 .elsewhere.example/",
      "http://127.0.0.1\v:4321/x",
      "http://127.0.0.%31:4321/",
      "http:/\r/127.0.0.1:4321;",
      "\thttp:/\n/127.0.0.1:4321;x/",
  };
}

}  // namespace dorv::testing
