#include "minecraft/checks/redact_secrets.h"

#include <gtest/gtest.h>

namespace qx::minecraft {
namespace {

TEST(RedactSecrets, TokensBecomeRedacted) {
  const std::string jwt = "eyJraWQiOiJhYmMifQ.eyJ4dWlkIjoiMjUzNSJ9.U2lnbmF0dXJl_-";
  const struct {
    std::string line;
    std::string redacted;
  } cases[] = {
      {"--username Steve --accessToken abc.def-123 --version 1.21.11",
       "--username Steve --accessToken <redacted> --version 1.21.11"},
      {"--accessToken\t\tsecret", "--accessToken\t\t<redacted>"},
      {"--accessToken=secret rest", "--accessToken=<redacted> rest"},
      {"a --accessToken x --accessToken y", "a --accessToken <redacted> --accessToken <redacted>"},
      {"--accessToken", "--accessToken"},
      {"--accessToken   ", "--accessToken   "},
      {"--accessTokenFile path", "--accessTokenFile path"},
      {"token " + jwt + " end", "token <redacted> end"},
      {"Bearer " + jwt, "Bearer <redacted>"},
      {"unsigned eyJhbGciOiJub25lIn0.eyJzdWIiOiIxIn0. done", "unsigned <redacted> done"},
      {"[" + jwt + "," + jwt + "]", "[<redacted>,<redacted>]"},
      {"--accessToken " + jwt, "--accessToken <redacted>"},
      // Not token-shaped: kept.
      {"eyJ alone, eyJabc.def, eyJabcd..x", "eyJ alone, eyJabc.def, eyJabcd..x"},
      {"ordinary line", "ordinary line"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.line), c.redacted) << c.line;
}

}  // namespace
}  // namespace qx::minecraft
