/*
 * Checks what each typed argument reader returns for the member "k" of a command's arguments: the
 * converted value, "absent" from an optional reader, or the exact error text. reader<Fn>() wraps
 * each reader in a capture-free function that renders its result through outcome(), so readers
 * with different result types fit in one table and compare as strings. Separate tests cover a raw
 * byte body, an argument with an empty name, and arguments that are not a JSON object.
 */
#include "main/ipc/arg_readers.h"

#include <gtest/gtest.h>

#include <functional>

namespace qx::ipc {
namespace {

// Builds a call whose payload is the given JSON. The name defaults to "cmd", and every expected
// text built from kPrefix names that command.
CommandCall call_with(nlohmann::json args, std::string name = "cmd") {
  CommandCall call;
  call.name = std::move(name);
  call.payload = std::move(args);
  return call;
}

// What a reader made of the member "k": the value as JSON, "absent", or the error text.
using Reader = std::function<std::string(const CommandCall&)>;

template <typename T>
std::string outcome(const Result<T>& r) {
  // A failed result becomes "error: " plus its message. This lets it compare directly against the
  // kPrefix-based texts.
  if (!r.ok()) return "error: " + r.message();
  // Optional readers return a result holding an optional, which is detected here by has_value().
  // An empty optional renders as "absent", and a present one is unwrapped twice. A plain result is
  // unwrapped once and dumped.
  if constexpr (requires { r->has_value(); }) {
    if (!r->has_value()) return "absent";
    return nlohmann::json(**r).dump();
  } else {
    return nlohmann::json(*r).dump();
  }
}

// Fn is the reader function, passed as a template argument, so the lambda needs no capture. Every
// row reads the member "k".
template <auto Fn>
Reader reader() {
  return [](const CommandCall& c) { return outcome(Fn(c, "k")); };
}

struct Case {
  const char* what;
  Reader read;
  const char* args;  // the arguments object as JSON text
  std::string expected;
};

// Every reader error starts with this text, which names the member and the command. kMissing adds
// the wording for a required member that is absent.
const std::string kPrefix = "error: invalid args `k` for command `cmd`: ";
const std::string kMissing = kPrefix + "command cmd missing required key k";

TEST(ArgReaders, AcceptRejectAndAbsentPerType) {
  // The rows pin down these rules. A required reader reports a missing key, while an optional
  // reader treats both a missing key and null as absent. Numbers must be JSON integers in range:
  // for u32, 21.5 and 2048.0 fail by type and 4294967296 by value. 18446744073709551616 lies past
  // u64, so it is parsed as floating point and reported that way. Bytes must be a list of integers
  // from 0 to 255. read_json_value passes null through but still needs the key.
  const Case cases[] = {
      {"text", reader<read_text>(), R"({"k":"a b"})", R"("a b")"},
      {"text missing", reader<read_text>(), R"({"K":"x"})", kMissing},
      {"text null", reader<read_text>(), R"({"k":null})",
       kPrefix + "invalid type: null, expected a string"},
      {"text number", reader<read_text>(), R"({"k":5})",
       kPrefix + "invalid type: integer `5`, expected a string"},
      {"optional text missing", reader<read_optional_text>(), R"({})", "absent"},
      {"optional text null", reader<read_optional_text>(), R"({"k":null})", "absent"},
      {"optional text bool", reader<read_optional_text>(), R"({"k":true})",
       kPrefix + "invalid type: boolean `true`, expected a string"},
      {"text list", reader<read_text_list>(), R"({"k":["a",""]})", R"(["a",""])"},
      {"text list element", reader<read_text_list>(), R"({"k":["a",1]})",
       kPrefix + "invalid type: integer `1`, expected a string"},
      {"text list object", reader<read_text_list>(), R"({"k":{"a":1}})",
       kPrefix + "invalid type: map, expected a sequence"},
      {"bytes", reader<read_bytes>(), R"({"k":[0,255]})", "[0,255]"},
      {"bytes as base64", reader<read_bytes>(), R"({"k":"AAE="})",
       kPrefix + "invalid type: string \"AAE=\", expected a sequence"},
      {"bytes 256", reader<read_bytes>(), R"({"k":[1,256]})",
       kPrefix + "invalid value: integer `256`, expected u8"},
      {"bytes negative", reader<read_bytes>(), R"({"k":[-1]})",
       kPrefix + "invalid value: integer `-1`, expected u8"},
      {"optional bytes null", reader<read_optional_bytes>(), R"({"k":null})", "absent"},
      {"optional bytes fraction", reader<read_optional_bytes>(), R"({"k":[1.5]})",
       kPrefix + "invalid type: floating point `1.5`, expected u8"},
      {"bool", reader<read_bool>(), R"({"k":false})", "false"},
      {"bool from number", reader<read_bool>(), R"({"k":0})",
       kPrefix + "invalid type: integer `0`, expected a boolean"},
      {"optional bool missing", reader<read_optional_bool>(), R"({"x":true})", "absent"},
      {"u32 max", reader<read_u32>(), R"({"k":4294967295})", "4294967295"},
      {"u32 too large", reader<read_u32>(), R"({"k":4294967296})",
       kPrefix + "invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", reader<read_u32>(), R"({"k":-1})",
       kPrefix + "invalid value: integer `-1`, expected u32"},
      {"u32 fraction", reader<read_u32>(), R"({"k":21.5})",
       kPrefix + "invalid type: floating point `21.5`, expected u32"},
      {"u32 whole float", reader<read_u32>(), R"({"k":2048.0})",
       kPrefix + "invalid type: floating point `2048.0`, expected u32"},
      {"u32 text", reader<read_u32>(), R"({"k":"21"})",
       kPrefix + "invalid type: string \"21\", expected u32"},
      {"optional u32 null", reader<read_optional_u32>(), R"({"k":null})", "absent"},
      {"optional u32 zero", reader<read_optional_u32>(), R"({"k":0})", "0"},
      {"u64 max", reader<read_u64>(), R"({"k":18446744073709551615})", "18446744073709551615"},
      {"u64 beyond", reader<read_u64>(), R"({"k":18446744073709551616})",
       kPrefix + "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"json null", reader<read_json_value>(), R"({"k":null})", "null"},
      {"json object", reader<read_json_value>(), R"({"k":{"b":[1]}})", R"({"b":[1]})"},
      {"json missing", reader<read_json_value>(), R"({})", kMissing},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT, so the trace labels a failure with the case's name.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read(call_with(nlohmann::json::parse(c.args))), c.expected);
  }
}

TEST(ArgReaders, RawBodyFailsEveryReaderAndUnnamedArgumentsFail) {
  CommandCall raw;
  raw.name = "recorder_write_chunk";
  // A RawBody payload has no named members to read. Both byte readers, including the optional one,
  // fail with the same text instead of reporting absent.
  raw.payload = RawBody{"\x01\x02"};
  const std::string text =
      "invalid args `bytes` for command `recorder_write_chunk`: command recorder_write_chunk "
      "expected a value for key bytes but the IPC call used a bytes payload";
  EXPECT_EQ(read_bytes(raw, "bytes").message(), text);
  EXPECT_EQ(read_optional_bytes(raw, "bytes").message(), text);

  // A member with an empty name is refused with its own wording, even though the arguments do hold
  // that key.
  EXPECT_EQ(read_text(call_with({{"", "x"}}, "c"), "").message(),
            "invalid args `` for command `c`: command c has an argument with no name with a "
            "non-optional value");
}

TEST(ArgReaders, ArgumentsThatAreNotAnObjectHaveNoMembers) {
  // An array has no members, so the required reader reports the key missing. substr(7) drops the
  // seven-character "error: " prefix, because message() returns the bare text.
  EXPECT_EQ(read_text(call_with(nlohmann::json::array({"k"})), "k").message(), kMissing.substr(7));
  // A JSON string likewise has no members, so the optional reader yields an empty optional rather
  // than a type error.
  EXPECT_FALSE(read_optional_text(call_with(nlohmann::json("k")), "k")->has_value());
}

}  // namespace
}  // namespace qx::ipc
