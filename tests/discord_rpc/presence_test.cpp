/*
 * Checks the text helpers behind the presence: digit extraction, fitting free text to the presence
 * bound, and the exact bytes of SET_ACTIVITY messages.
 */
#include <gtest/gtest.h>

#include "discord_rpc/discord_activity.h"
#include "discord_rpc/loader_names.h"
#include "discord_rpc/presence_text.h"
#include "platform/text.h"

namespace qx::discord_rpc {
namespace {

// "{dot}" stands for the middle dot U+00B7, written raw (not escaped) in the JSON.
std::string with_dots(std::string text) {
  // Searches from the start each time; the loop ends because the replacement never contains
  // "{dot}".
  for (std::size_t at; (at = text.find("{dot}")) != std::string::npos;)
    text.replace(at, 5, "\u00B7");
  return text;
}

TEST(PresenceText, DigitsAndFitting) {
  EXPECT_EQ(digits_only("1234-5678-9012-3456"), "1234567890123456");
  // The two bytes before "7" are not ASCII digits, so they are dropped.
  EXPECT_EQ(digits_only("a\xD9\xA1"
                        "7"),
            "7")
      << "only ASCII digits";

  // Both ends are trimmed, and a result under two bytes gets one space appended: "  a " gives "a
  // ", and "" gives " ".
  EXPECT_EQ(fit_presence_text("  a "), "a ");
  EXPECT_EQ(fit_presence_text(""), " ");
  EXPECT_EQ(fit_presence_text(" ab "), "ab");
  const std::string long_name(300, 'n');
  // 300 bytes are cut to 126 with no ellipsis.
  EXPECT_EQ(fit_presence_text(long_name), std::string(126, 'n'));
  std::string accents;
  for (int i = 0; i < 130; ++i) accents += "\xC3\xA9";  // é, two bytes each
  // 130 two-byte characters make 260 bytes; keeping 126 characters gives 252, so the bound counts
  // characters and never splits one.
  EXPECT_EQ(fit_presence_text(accents).size(), 252u) << "126 characters, none cut";
}

// The output is compact with keys sorted by byte (args, cmd, nonce; assets, buttons, details,
// state); the third argument becomes the pid and the last becomes the nonce "qrx-<n>".
TEST(PresenceText, ActivityMessagesAreCompactWithKeysInByteOrder) {
  const SiteConfig site = SiteConfig::from_url("https://quarrix-client.example");
  EXPECT_EQ(
      set_activity_message(DiscordActivity::launcher(), site, 42, 2),
      R"({"args":{"activity":{"assets":{"large_image":"quarrix_logo","large_text":"Quarrix Client"},)"
      R"("buttons":[{"label":"Get Quarrix Client","url":"https://quarrix-client.example/client/download"}],)"
      R"("details":"In Quarrix Launcher","state":"Ready to play Minecraft"},"pid":42},)"
      R"("cmd":"SET_ACTIVITY","nonce":"qrx-2"})");
  // A playing activity adds a second button linking the site itself, and start goes under
  // timestamps.
  DiscordActivity playing = DiscordActivity::of(DiscordActivity::Kind::Playing);
  playing.details = "Minecraft 1.21.11 \u00B7 Fabric";
  playing.state = "Playing mc.example";
  playing.large_text = "Quarrix Client \u00B7 Survival";
  playing.start = 1700000000;
  EXPECT_EQ(
      set_activity_message(playing, site, 7, 3),
      with_dots(
          R"({"args":{"activity":{"assets":{"large_image":"quarrix_logo","large_text":"Quarrix Client {dot} Survival"},)"
          R"("buttons":[{"label":"Get Quarrix Client","url":"https://quarrix-client.example/client/download"},)"
          R"({"label":"Quarrix Website","url":"https://quarrix-client.example"}],)"
          R"("details":"Minecraft 1.21.11 {dot} Fabric","state":"Playing mc.example",)"
          R"("timestamps":{"start":1700000000}},"pid":7},"cmd":"SET_ACTIVITY","nonce":"qrx-3"})"));
  // A default SiteConfig leaves out the buttons key altogether.
  EXPECT_EQ(activity_json(playing, SiteConfig{}).count("buttons"), 0u) << "no site, no buttons";
}

}  // namespace
}  // namespace qx::discord_rpc
