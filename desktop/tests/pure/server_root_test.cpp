// The root page of the server that shows an address, as each edition's
// parser reads it: where the window goes back to after a failed page process.
#include "platform/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorv::platform {
namespace {

TEST(ServerRoot, KeepsSchemeHostAndPortOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"http://127.0.0.1:4321/projetos?x=1#y", "http://127.0.0.1:4321/"},
      {"http://127.0.0.1:4321/busca?q=100%", "http://127.0.0.1:4321/"},
      {"https://dorv.invalid/index.html", "https://dorv.invalid/"},
      {"http://[::1]:8/a", "http://[::1]:8/"},
      {"about:blank", std::nullopt},
      {"não é endereço", std::nullopt},
  };
  for (const auto& [address, root] : cases) EXPECT_EQ(server_root(address), root) << address;
}

}  // namespace
}  // namespace dorv::platform
