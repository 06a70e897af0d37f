/*
 * Checks the text and value forms of account, profile and whole-store records against exact
 * expected strings, and the rules used to read them back. The ordered text form keeps declared
 * member order, while the plain value form comes out with keys sorted. Each reader must rebuild a
 * record equal to the one the writer started from. A table of single-member edits to one known
 * profile drives the reading rules, so every error message is pinned word for word, including
 * which error wins when several members are bad.
 */
#include <gtest/gtest.h>

#include "db/hud_layout.h"
#include "db/json_forms.h"
#include "db/store_data.h"

namespace qx::db {
namespace {

// Offline account with no skin URL, so its nullopt skinUrl must come out as JSON null in both
// forms.
AccountRecord offline_account() {
  return AccountRecord{"offline_0123456789abcdef",
                       "offline",
                       "Steve",
                       "5627dd98-e6be-3c21-b8a8-e92344183641",
                       std::nullopt,
                       false,
                       "2024-06-01T10:00:00+00:00",
                       "2024-05-01T10:00:00+00:00"};
}

ProfileRecord small_profile() {
  ProfileRecord p;
  p.id = "prof-1";
  p.name = "Tab\t\"Q\" é/\x01";
  p.kind = "custom";
  p.mcVersion = "1.21.11";
  p.modLoader = "vanilla";
  p.ramMb = 4096;
  p.jvmArgs = "-Xmx1G";
  p.optimizationPreset = "balanced";
  p.renderer = "vulkan";
  // Written with preset before modules and with one float and one integer, to show the layout's
  // keys come out sorted and 1.0 stays a float.
  p.hudLayout = nlohmann::json::parse(R"({"preset":"x","modules":[1.0,2]})");
  p.gameDir = "/g";
  p.resolutionWidth = 1280;
  p.resolutionHeight = 720;
  // The largest 64-bit unsigned value, so playTimeSeconds must be written and read back with no
  // loss or sign change.
  p.playTimeSeconds = 18446744073709551615u;
  p.createdAt = "c";
  return p;
}

TEST(Records, AccountForms) {
  const auto a = offline_account();
  // The text form keeps the declared member order, unlike the value form checked next.
  EXPECT_EQ(compact_text(account_record_to_json(a)),
            R"({"id":"offline_0123456789abcdef","type":"offline","username":"Steve",)"
            R"("uuid":"5627dd98-e6be-3c21-b8a8-e92344183641","skinUrl":null,)"
            R"("hasMinecraftEntitlement":false,"lastUsedAt":"2024-06-01T10:00:00+00:00",)"
            R"("createdAt":"2024-05-01T10:00:00+00:00"})");
  // The value form sorts its keys by bytes, so createdAt comes first and uuid last.
  EXPECT_EQ(account_record_to_value(a).dump(),
            R"({"createdAt":"2024-05-01T10:00:00+00:00","hasMinecraftEntitlement":false,)"
            R"("id":"offline_0123456789abcdef","lastUsedAt":"2024-06-01T10:00:00+00:00",)"
            R"("skinUrl":null,"type":"offline","username":"Steve",)"
            R"("uuid":"5627dd98-e6be-3c21-b8a8-e92344183641"})");
}

TEST(Records, ProfileFormsAndEscapes) {
  const auto p = small_profile();
  // Members small_profile leaves unset appear with their defaults: null for the optional ones and
  // false for fullscreen.
  EXPECT_EQ(compact_text(profile_record_to_json(p)),
            R"({"id":"prof-1","name":"Tab\t\"Q\" é/\u0001","kind":"custom","mcVersion":"1.21.11",)"
            R"("modLoader":"vanilla","loaderVersion":null,"ramMb":4096,"javaPath":null,)"
            R"("jvmArgs":"-Xmx1G","optimizationPreset":"balanced","renderer":"vulkan",)"
            R"("hudLayout":{"modules":[1.0,2],"preset":"x"},"gameDir":"/g",)"
            R"("resolutionWidth":1280,"resolutionHeight":720,"fullscreen":false,)"
            R"("lastPlayedAt":null,"playTimeSeconds":18446744073709551615,"createdAt":"c"})");
  const auto v = profile_record_to_value(p);
  std::string keys;
  // Gathers the keys in iteration order, which for this object is sorted order.
  for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys,
            "createdAt,fullscreen,gameDir,hudLayout,id,javaPath,jvmArgs,kind,lastPlayedAt,"
            "loaderVersion,mcVersion,modLoader,name,optimizationPreset,playTimeSeconds,ramMb,"
            "renderer,resolutionHeight,resolutionWidth,");
  // Round trip through the text form.
  const auto back = profile_record_from_json(compact_text(profile_record_to_json(p)));
  // The equality check covers hudLayout too, so the parsed layout must match the one built from
  // its own text.
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, p);
}

TEST(Records, StoreFileFormGolden) {
  StoreData d;
  d.accounts.push_back(offline_account());
  ProfileRecord p = small_profile();
  p.name = "P";
  // An empty array and an empty object must print as [] and {} even under indentation.
  p.hudLayout = nlohmann::json::parse(R"({"preset":"clean","modules":[],"o":{}})");
  d.profiles.push_back(p);
  // kv values are strings, so a JSON text is kept as one escaped string and is not nested as an
  // object.
  d.kv["settings"] = "{\"a\":1}";
  // The file form indents by two spaces and puts accounts, profiles and kv in that order.
  EXPECT_EQ(store_data_to_file_text(d), R"({
  "accounts": [
    {
      "id": "offline_0123456789abcdef",
      "type": "offline",
      "username": "Steve",
      "uuid": "5627dd98-e6be-3c21-b8a8-e92344183641",
      "skinUrl": null,
      "hasMinecraftEntitlement": false,
      "lastUsedAt": "2024-06-01T10:00:00+00:00",
      "createdAt": "2024-05-01T10:00:00+00:00"
    }
  ],
  "profiles": [
    {
      "id": "prof-1",
      "name": "P",
      "kind": "custom",
      "mcVersion": "1.21.11",
      "modLoader": "vanilla",
      "loaderVersion": null,
      "ramMb": 4096,
      "javaPath": null,
      "jvmArgs": "-Xmx1G",
      "optimizationPreset": "balanced",
      "renderer": "vulkan",
      "hudLayout": {
        "modules": [],
        "o": {},
        "preset": "clean"
      },
      "gameDir": "/g",
      "resolutionWidth": 1280,
      "resolutionHeight": 720,
      "fullscreen": false,
      "lastPlayedAt": null,
      "playTimeSeconds": 18446744073709551615,
      "createdAt": "c"
    }
  ],
  "kv": {
    "settings": "{\"a\":1}"
  }
})");
  // Empty lists and an empty map still print all three members, with no trailing newline.
  EXPECT_EQ(store_data_to_file_text(StoreData{}),
            "{\n  \"accounts\": [],\n  \"profiles\": [],\n  \"kv\": {}\n}");
  const auto back = store_data_from_json(store_data_to_file_text(d));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, d);
}

// A stored profile as text, with one member replaced or removed.
std::string profile_text(const std::string& key, const std::string& value) {
  // ordered_json keeps the declared member order, and assigning a key that is not there appends it
  // at the end.
  nlohmann::ordered_json j = profile_record_to_json(small_profile());
  // An empty value text removes the member instead of replacing it, which is how the cases below
  // say "absent".
  if (value.empty())
    j.erase(key);
  else
    j[key] = nlohmann::ordered_json::parse(value);
  return j.dump();
}

TEST(Records, ProfileReadingRules) {
  struct Case {
    std::string key, value, error;  // empty error: accepted
  };
  // Taken together, the cases require hudLayout and createdAt to be present, though hudLayout may
  // be null. renderer may be absent or null. ramMb takes only whole numbers from 0 to 4294967295
  // written without a fraction. No string is coerced to a number or boolean, and an unknown member
  // is ignored.
  const Case cases[] = {
      {"hudLayout", "", "missing field `hudLayout`"},
      {"createdAt", "", "missing field `createdAt`"},
      {"renderer", "", ""},
      {"renderer", "null", ""},
      {"renderer", "1", "invalid type: integer `1`, expected a string"},
      {"hudLayout", "null", ""},
      {"ramMb", "4294967295", ""},
      {"ramMb", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"ramMb", "-1", "invalid value: integer `-1`, expected u32"},
      {"ramMb", "2048.5", "invalid type: floating point `2048.5`, expected u32"},
      {"ramMb", "2048.0", "invalid type: floating point `2048.0`, expected u32"},
      {"ramMb", R"("2048")", "invalid type: string \"2048\", expected u32"},
      {"fullscreen", R"("false")", "invalid type: string \"false\", expected a boolean"},
      {"id", "null", "invalid type: null, expected a string"},
      {"unknown", "[1,{}]", ""},
  };
  // Each case starts from the valid small_profile text, so any failure comes from the one edited
  // member.
  for (const auto& c : cases) {
    const auto r = profile_record_from_json(profile_text(c.key, c.value));
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.key << "=" << c.value << ": " << r.message();
    } else {
      ASSERT_FALSE(r.ok()) << c.key << "=" << c.value;
      EXPECT_EQ(r.message(), c.error) << c.key << "=" << c.value;
    }
  }
  // An absent renderer reads as an empty optional, not as an error.
  const auto absent = profile_record_from_json(profile_text("renderer", ""));
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->renderer.has_value());
  // A repeated key fails even when both values are valid.
  EXPECT_EQ(profile_record_from_json(R"({"id":"a","id":"a"})").message(), "duplicate field `id`");
}

TEST(Records, ProfileFromValue) {
  // A value that is neither an object nor an array is a type error that names the struct.
  EXPECT_EQ(profile_record_from_value("text").message(),
            "invalid type: string \"text\", expected struct ProfileRecord");
  nlohmann::json v = profile_record_to_value(small_profile());
  v.erase("createdAt");
  EXPECT_EQ(profile_record_from_value(v).message(), "missing field `createdAt`");
  // The array form: every field in declared order, and nothing more.
  nlohmann::json arr = nlohmann::json::array();
  const nlohmann::ordered_json fields = profile_record_to_json(small_profile());
  // Converts each value of the ordered text form in turn, giving an array that holds every member
  // by position.
  for (const auto& value : fields) arr.push_back(nlohmann::json(value));
  ASSERT_TRUE(profile_record_from_value(arr).ok());
  // The profile has 19 members, so this makes 20; the array form refuses extras, while the object
  // form skips unknown keys.
  arr.push_back(1);
  EXPECT_EQ(profile_record_from_value(arr).message(),
            "invalid length 20, expected fewer elements in array");
  // Several bad keys: the first in byte order is named.
  v = profile_record_to_value(small_profile());
  // Both members are now bad. fullscreen sorts before ramMb, so the fullscreen error is the one
  // reported.
  v["ramMb"] = "x";
  v["fullscreen"] = 1;
  EXPECT_EQ(profile_record_from_value(v).message(),
            "invalid type: integer `1`, expected a boolean");
}

TEST(Records, StoreDocumentRules) {
  const std::string empty = R"({"accounts":[],"profiles":[],"kv":{}})";
  ASSERT_TRUE(store_data_from_json(empty).ok());
  EXPECT_EQ(store_data_from_json(R"({"accounts":[],"profiles":[]})").message(),
            "missing field `kv`");
  // The array form takes accounts, profiles and kv by position and needs exactly three elements.
  EXPECT_TRUE(store_data_from_json(R"([[],[],{}])").ok());
  EXPECT_EQ(store_data_from_json(R"([[],[]])").message(),
            "invalid length 2, expected struct StoreData with 3 elements");
  EXPECT_EQ(store_data_from_json("{").ok(), false);
  // Extra bytes ahead of the opening brace make the text unreadable as a store.
  EXPECT_FALSE(store_data_from_json("\xEF\xBB\xBF" + empty).ok());
  EXPECT_EQ(store_data_from_json(R"({"accounts":[],"profiles":[],"kv":{"a":1}})").message(),
            "invalid type: integer `1`, expected a string");
  // Unlike a repeated struct field, a repeated kv key is accepted and the later value wins.
  const auto twice =
      store_data_from_json(R"({"accounts":[],"profiles":[],"kv":{"a":"1","a":"2"}})");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->kv.at("a"), "2");
  // One bad account rejects the whole document.
  EXPECT_EQ(
      store_data_from_json(
          R"({"accounts":[{"id":"x","type":"offline","username":"u","hasMinecraftEntitlement":false,"lastUsedAt":"","createdAt":""}],"profiles":[],"kv":{}})")
          .message(),
      "missing field `uuid`");
}

TEST(Records, FreeFormLayoutKeepsNumberKindsAndSortsKeys) {
  ProfileRecord p = small_profile();
  const auto back = profile_record_from_json(profile_text(
      "hudLayout", R"({"preset":"clean","modules":[{"scale":1.0,"x":2,"o":1e2,"n":-3}]})"));
  ASSERT_TRUE(back.ok()) << back.message();
  // 1e2 is read as the float 100.0 and -3 stays an integer; keys at every depth come out sorted.
  EXPECT_EQ(back->hudLayout.dump(),
            R"({"modules":[{"n":-3,"o":100.0,"scale":1.0,"x":2}],"preset":"clean"})");
}

}  // namespace
}  // namespace qx::db
