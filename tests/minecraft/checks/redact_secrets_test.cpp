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

// A part of a line that a window shows: `text`, cut before and/or after; when
// cut before, `before` was read before the window, reaching the line's start
// when `whole`. Owns its text, which a shown::Line only views.
struct Part {
  std::string text;
  bool cut_before = false;
  bool cut_after = false;
  std::string before;
  bool whole = false;

  shown::Line line() const {
    shown::Line l;
    l.text = text;
    l.cut_before = cut_before;
    l.cut_after = cut_after;
    l.before = before;
    l.before_from_line_start = whole;
    return l;
  }
};

Part part(std::string text, bool cut_before, bool cut_after, std::string before = "",
          bool whole = false) {
  return {std::move(text), cut_before, cut_after, std::move(before), whole};
}

TEST(RedactSecrets, NoRunOfATokenWhereAWindowCutsIt) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJ4dWlkIjoiMjUzNSJ9.U2lnbmF0dXJl_-";
  const std::string bound(4096, 'A');  // a look-behind that does not reach its line's start
  const struct {
    const char* what;
    Part part;
    std::string redacted;
  } cases[] = {
      // The window begins inside a token whose start was read before it.
      {"one byte into a JWT", part(jwt.substr(1) + " rest", true, false, "token e", true),
       "<redacted> rest"},
      {"inside its payload", part(jwt.substr(30) + " rest", true, false, jwt.substr(0, 30)),
       "<redacted> rest"},
      {"between the flag and its word",
       part("secret --version 1", true, false, "--username S --accessToken ", true),
       "<redacted> --version 1"},
      {"after the flag's =", part("secret rest", true, false, "--accessToken=", true),
       "<redacted> rest"},
      {"inside the flag", part("Token secret rest", true, false, "x --access", true),
       "Token <redacted> rest"},
      // What was read before does not reach the line's start: the word there
      // may be a token's rest, and may end the flag.
      {"a word of token characters through it", part("AAAA rest", true, false, bound),
       "<redacted> rest"},
      {"blanks through it", part("secret rest", true, false, std::string(4096, ' ')),
       "<redacted> rest"},
      {"the end of the flag and blanks", part("secret rest", true, false, "ccessToken  "),
       "<redacted> rest"},
      {"no look-behind: the word at the edge", part("yJh.eyJ.sig rest", true, false),
       "<redacted> rest"},
      // Where the line's start is known, or a word ends before the window, nothing is guessed.
      {"a word ended before it", part("net.minecraft.Main", true, false, "x at "),
       "net.minecraft.Main"},
      {"from the line's start", part("net.minecraft.Main", true, false, "at ", true),
       "net.minecraft.Main"},
      {"no token characters at the edge",
       part(std::string(8, '\0'), true, false, std::string(4096, '\0')), std::string(8, '\0')},
      // The window ends inside a token.
      {"a JWT's start at the end", part("token " + jwt.substr(0, 30), false, true),
       "token <redacted>"},
      {"its first three characters", part("x eyJ", false, true), "x <redacted>"},
      {"a JWT begun inside a word", part("a.b.ceyJhbG", false, true), "a.b.c<redacted>"},
      {"the flag's word at the end", part("--accessToken sec", false, true),
       "--accessToken <redacted>"},
      {"a whole JWT whose signature goes on", part("t " + jwt, false, true), "t <redacted>"},
      {"ordinary words at the end", part("the end e", false, true), "the end e"},
      {"both edges", part(jwt.substr(5) + " x " + jwt.substr(0, 8), true, true, "eyJhb", true),
       "<redacted> x <redacted>"},
      // Lines no edge cuts: as redact_secrets.
      {"a whole line", part("t " + jwt + " --accessToken s", false, false),
       "t <redacted> --accessToken <redacted>"},
      {"an ordinary line", part("[main/INFO]: Loading 42 mods", false, false),
       "[main/INFO]: Loading 42 mods"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets(c.part.line()), c.redacted) << c.what;

  // A line the file ends inside may be written on: as if cut after.
  const Part open = part("token " + jwt.substr(0, 30), false, false);
  shown::Line writing = open.line();
  writing.unfinished = true;
  EXPECT_EQ(redact_secrets(writing), "token <redacted>");

  // Shown: redacted before the bound cuts it, and marked.
  const Part both = part(jwt.substr(1), true, true, "e", true);
  EXPECT_EQ(redacted_line_text(both.line()), "[line cut] <redacted> [line cut]");
  const Part straddling = part(std::string(4090, 'x') + " " + jwt, false, false);
  EXPECT_EQ(redacted_line_text(straddling.line()), std::string(4090, 'x') + " <reda [line cut]");
}

TEST(RedactSecrets, ACutLinesEndLosesATokensStart) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJ4dWlkIjoiMjUzNSJ9.U2lnbmF0dXJl_-";
  EXPECT_EQ(redact_cut_end("Bearer " + jwt.substr(0, 25)), "Bearer <redacted>");
  EXPECT_EQ(redact_cut_end("at a.b.c(Main.java:1)"), "at a.b.c(Main.java:1)");
  // Only the edge: a whole token earlier in the line is the reader's to judge.
  EXPECT_EQ(redact_cut_end(jwt + " x eyJ"), jwt + " x <redacted>");
}

}  // namespace
}  // namespace qx::minecraft
