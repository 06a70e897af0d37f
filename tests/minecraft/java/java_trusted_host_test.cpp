#include <gtest/gtest.h>

#include "minecraft/java/java_install_settings.h"

namespace qx::minecraft {
namespace {

TEST(JavaTrustedHost, OnlyTheBareHostOfTheListMatches) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api.adoptium.net/v3/assets", true},
      {"https://API.Adoptium.NET:443/x", true},
      {"https://api.adoptium.net:444/x", false},
      {"https://github.com:8443/x", false},
      {"ftp://github.com", true},  // the scheme is not looked at
      {"https://objects.githubusercontent.com", true},
      {"https://user@github.com/x", false},
      {"https://github.com.evil.example/x", false},
      {"https://evil.example/github.com", false},
      {"github.com/x", false},
      {"https://", false},
      {"https://evil.example://github.com", false},
      {"https://github.com\\@evil.example/x", false},
      {"https://github.com%2eevil.example/x", false},
  };
  for (const auto& [url, trusted] : cases) EXPECT_EQ(is_trusted_java_host(url), trusted) << url;
}

}  // namespace
}  // namespace qx::minecraft
