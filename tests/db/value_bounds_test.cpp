/*
 * Tests the value bounds. Names from outside input are cleaned into ones check_profile_name
 * accepts, and the profile name, free-text and HUD layout checks are held to their exact refusal
 * sentences. The free-text checks bound only the length in characters. A stored HUD layout is
 * judged only when a change to a profile alters it.
 */
#include "db/value_bounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qx::db {
namespace {

// Repeating a multibyte piece sizes a text in characters while its byte length grows faster.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// A name made from outside input is cleaned rather than refused, and whatever
// it was, what comes out is a name the page could have sent.
TEST(OutsideProfileName, KeepsOnlyWhatANameMayHold) {
  const std::string e_acute = "\xc3\xa9";
  // Each case gives a label, the raw input, whether edges are trimmed and the expected name. Every
  // result is then passed to check_profile_name, so a cleaned name is always one the check
  // accepts.
  const struct {
    const char* what;
    std::string raw;
    NameEdges edges;
    std::string name;
  } cases[] = {
      {"escape, bell, line feed and override", "Evil\x1b[2J\a\nName\xe2\x80\xae", NameEdges::Trim,
       "Evil[2JName"},
      {"NUL", std::string("x\0y", 3), NameEdges::Trim, "xy"},
      {"C1 and DEL",
       "a\xc2\x85\x7f"
       "b",
       NameEdges::Trim, "ab"},
      {"embedding, isolates, separators",
       "\xe2\x80\xaa"
       "A\xe2\x81\xa6"
       "B\xe2\x81\xa9"
       "C\xe2\x80\xa8"
       "D\xe2\x80\xa9",
       NameEdges::Trim, "ABCD"},
      {"nothing but hidden characters", "\xe2\x80\xae\t\r\n\xe2\x81\xa8", NameEdges::Trim,
       "Fallback"},
      {"only white space, kept edges", " \xc2\xa0\xe3\x80\x80 ", NameEdges::Keep, "Fallback"},
      {"only white space once the controls go", " \x01 \x02 ", NameEdges::Keep, "Fallback"},
      {"empty", "", NameEdges::Trim, "Fallback"},
      {"dot dot", "..", NameEdges::Trim, "Fallback"},
      {"dot dot in spaces", " .. ", NameEdges::Keep, "Fallback"},
      {"three dots are a name", "...", NameEdges::Trim, "..."},
      {"spaces kept", "  Cool Pack  ", NameEdges::Keep, "  Cool Pack  "},
      {"spaces trimmed, also those a control hid", "\x01 Cool Pack \xe2\x80\xae ", NameEdges::Trim,
       "Cool Pack"},
      {"invalid UTF-8 replaced", "bad\xff", NameEdges::Trim, "bad\xef\xbf\xbd"},
      {"cut by character", repeat(e_acute, 150), NameEdges::Trim, repeat(e_acute, 100)},
      {"over a megabyte of controls and letters", repeat("\x01z\xe2\x80\xae", 350000),
       NameEdges::Keep, std::string(100, 'z')},
      {"letters of every length stay", "\xd0\x9f\xd1\x80\xd0\xb8 \xea\x80\xa8 \xf4\x80\x80\x80",
       NameEdges::Trim, "\xd0\x9f\xd1\x80\xd0\xb8 \xea\x80\xa8 \xf4\x80\x80\x80"},
      {"joiners and marks of real names stay",
       "\xd7\xa9\xe2\x80\x8f \xf0\x9f\x91\xa9\xe2\x80\x8d"
       "\xf0\x9f\x92\xbb",
       NameEdges::Trim, "\xd7\xa9\xe2\x80\x8f \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fallback replaces a result that is empty, white space only or a dot dot, as the cases
    // show.
    const std::string name = outside_profile_name(c.raw, "Fallback", c.edges);
    EXPECT_EQ(name, c.name);
    const Status allowed = check_profile_name(name);
    EXPECT_TRUE(allowed.ok()) << allowed.message();
  }
  // The optional last argument caps the length in characters: abcdef capped at 3 gives abc.
  EXPECT_EQ(outside_profile_name("abcdef", "F", NameEdges::Trim, 3), "abc");
  // The cut comes before the judging: what is left of it must still be visible.
  EXPECT_EQ(outside_profile_name(std::string(100, ' ') + "x", "F", NameEdges::Keep), "F");
}

TEST(ProfileNameBounds, RefusesWhatCannotBeShownAsAName) {
  const struct {
    std::string name;
    const char* sentence;
  } cases[] = {
      {"", "The profile name must not be empty."},
      {"   ", "The profile name must not be empty."},
      {"\xe3\x80\x80", "The profile name must not be empty."},
      {".", "The profile name must not be \".\" or \"..\"."},
      {" .. ", "The profile name must not be \".\" or \"..\"."},
      {"a\x1b[2Jb", "The profile name must not hold control characters."},
      {"Name\xe2\x80\xae",
       "The profile name must not hold direction embedding, override or "
       "isolate characters, or line or paragraph separators."},
      {"a\xe2\x81\xa7"
       "b",
       "The profile name must not hold direction embedding, override or "
       "isolate characters, or line or paragraph separators."},
      {"two\xe2\x80\xa8lines",
       "The profile name must not hold direction embedding, override or "
       "isolate characters, or line or paragraph separators."},
      {std::string(101, 'n'), "The profile name must be at most 100 characters long."},
  };
  for (const auto& c : cases) {
    const Status refused = check_profile_name(c.name);
    // The assertion stops at the first accepted name so its message comparison never runs on a
    // passing status.
    ASSERT_FALSE(refused.ok()) << c.name;
    EXPECT_EQ(refused.message(), c.sentence) << c.name;
  }
  // Letters whose lead bytes carry every payload bit: a decoder that drops one
  // reads "\xd0\x9f" as a control and "\xea\x80\xa8" as a line separator.
  for (const char* good :
       {"...", "a.b", " spaced ", "\xc3\x9cml\xc3\xa4ut", "x",
        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xea\x80\xa8", "\xf4\x80\x80\x80"}) {
    const Status allowed = check_profile_name(good);
    EXPECT_TRUE(allowed.ok()) << good << ": " << allowed.message();
  }
}

// Free texts the page sends beyond the store are bounded by their length in
// characters and by nothing else: any content within it passes.
TEST(FreeTextBounds, OnlyTheLengthIsBounded) {
  // The hotkey check also takes a label, so a lambda fixes that label to match the one-argument
  // signature.
  const struct {
    const char* what;
    std::function<Status(std::string_view)> check;
    std::size_t max;
    const char* sentence;
  } bounds[] = {
      {"skin name", check_skin_name, 64, "The skin name must be at most 64 characters long."},
      {"server address", check_server_address, 300,
       "The server address must be at most 300 characters long."},
      {"hotkey", [](std::string_view k) { return check_hotkey("The pause hotkey", k); }, 64,
       "The pause hotkey must be at most 64 characters long."},
      {"download loader", check_download_loader, 64,
       "The mod loader must be at most 64 characters long."},
  };
  const std::string emoji = "\xf0\x9f\x98\x80";  // four bytes, one character
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.what);
    // Empty, blank, control and NUL texts all pass, as does exactly max characters whether each
    // takes one, two or four bytes.
    for (const std::string& allowed :
         {std::string(), std::string("   "), std::string("Fabric Loader"),
          std::string("a\x1b\n\0b", 5), std::string(b.max, 'x'), repeat(emoji, b.max),
          repeat("\xc3\xa9", b.max)}) {
      const Status s = b.check(allowed);
      EXPECT_TRUE(s.ok()) << allowed.size() << " bytes: " << s.message();
    }
    // One character over fails in every byte width, and ten mebibytes of spaces gets the same
    // sentence.
    for (const std::string& refused : {std::string(b.max + 1, 'x'), repeat(emoji, b.max + 1),
                                       repeat("\xc3\xa9", b.max + 1), std::string(10 << 20, ' ')}) {
      const Status s = b.check(refused);
      ASSERT_FALSE(s.ok()) << refused.size() << " bytes";
      EXPECT_EQ(s.message(), b.sentence);
    }
  }
}

// A layout as the page saves it: 42 modules of ten members, one with its
// own settings.
nlohmann::json page_layout() {
  nlohmann::json modules = nlohmann::json::array();
  for (int i = 0; i < 42; ++i)
    modules.push_back({{"id", "module-" + std::to_string(i)},
                       {"label", "Module number " + std::to_string(i)},
                       {"category", i < 25 ? "hud" : "visual"},
                       {"enabled", i % 2 == 0},
                       {"x", 2.5 + i},
                       {"y", 92},
                       {"scale", 0.95},
                       {"opacity", 0.85},
                       {"color", "#A855F7"},
                       {"bgColor", "#0B1020"}});
  // Module 24 is the last hud module, and only it gets a nested settings object.
  modules[24]["settings"] = {{"style", "cross"}, {"gap", 3}, {"size", 6}, {"thickness", 2}};
  return {{"preset", "custom"}, {"modules", modules}};
}

// {"x": [<n> zeros]}: n + 2 values.
nlohmann::json zeros(std::size_t n) {
  return {{"x", nlohmann::json(std::vector<int>(n, 0))}};
}

// Builds an object nested levels deep: 1 gives {} and 2 gives {"k":{}}; any value below 1 also
// gives {}.
nlohmann::json nested(int levels) {
  nlohmann::json v = nlohmann::json::object();
  for (int i = 1; i < levels; ++i) v = {{"k", v}};
  return v;
}

// {"label": <text>}: its JSON text is the text's own plus 12 bytes.
nlohmann::json labelled(std::string text) {
  return {{"label", std::move(text)}};
}

TEST(HudLayoutBounds, HoldWhatALayoutHoldsWithRoomToSpare) {
  nlohmann::json many_modules = page_layout();
  // The page's 42 modules are padded with minimal ones up to the module cap, and a copy gets one
  // more for the refused case.
  while (many_modules["modules"].size() < kHudLayoutMaxModules)
    many_modules["modules"].push_back({{"id", "m"}});
  nlohmann::json too_many_modules = many_modules;
  too_many_modules["modules"].push_back({{"id", "m"}});
  const std::string too_many = "The HUD layout holds more than 8192 values.";
  const std::string too_large = "The HUD layout is larger than 256 KiB.";
  // In the size cases, 128*1024-6 quotes escape to 262132 bytes, plus 12 gives exactly 262144.
  // 43690 controls at six bytes each give 262140, plus 12 is over the limit. The million empty
  // objects reach the value cap before the size cap.
  const struct {
    const char* what;
    nlohmann::json layout;
    std::string refusal;  // empty: allowed
  } cases[] = {
      {"the page's layout", page_layout(), ""},
      {"not an object", 5, ""},
      {"256 modules", many_modules, ""},
      {"257 modules", too_many_modules, "The HUD layout holds more than 256 modules."},
      {"8 levels", nested(8), ""},
      {"9 levels", nested(9), "The HUD layout is nested deeper than 8 levels."},
      {"8192 values", zeros(8190), ""},
      {"8193 values", zeros(8191), too_many},
      {"a million empty objects",
       {{"x", std::vector<nlohmann::json>(1'000'000, nlohmann::json::object())}},
       too_many},
      {"256 KiB", labelled(std::string(256 * 1024 - 12, 'a')), ""},
      {"a byte more", labelled(std::string(256 * 1024 - 11, 'a')), too_large},
      {"256 KiB of escaped quotes", labelled(std::string(128 * 1024 - 6, '"')), ""},
      {"an escaped quote more", labelled(std::string(128 * 1024 - 5, '"')), too_large},
      {"control characters take six bytes", labelled(std::string(256 * 1024 / 6, '\x01')),
       too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Status checked = check_hud_layout(c.layout);
    // On a refusal the message is compared, with allowed standing in when the check passed so the
    // failure shows what happened.
    if (c.refusal.empty())
      EXPECT_TRUE(checked.ok()) << checked.message();
    else
      EXPECT_EQ(checked.ok() ? std::string("allowed") : checked.message(), c.refusal);
  }
}

// A profile sent with its stored layout passes whatever the layout holds; a
// changed one is judged.
TEST(HudLayoutBounds, AStoredLayoutSentBackPasses) {
  // The stored layout is 20 levels deep, far over the 8-level bound, yet sending it back unchanged
  // passes; 21 levels differs and is judged, while a changed layout within bounds passes.
  ProfileRecord stored;
  stored.hudLayout = nested(20);
  ProfileRecord sent = stored;
  EXPECT_TRUE(check_profile_change(&stored, sent).ok());
  sent.hudLayout = nested(21);
  EXPECT_EQ(check_profile_change(&stored, sent).message(),
            "The HUD layout is nested deeper than 8 levels.");
  sent.hudLayout = page_layout();
  EXPECT_TRUE(check_profile_change(&stored, sent).ok());
}

}  // namespace
}  // namespace qx::db
