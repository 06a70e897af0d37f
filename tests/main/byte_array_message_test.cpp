// Byte arrays read straight from the message text must read exactly as the
// JSON tree of the same text would: same bytes, same refusals, same texts for
// every other reader of the member.

#include <gtest/gtest.h>

#include <random>

#include "main/ipc/arg_readers.h"
#include "main/ipc/command_call.h"
#include "platform/shell/bridge.h"

namespace qx::ipc {
namespace {

using json = nlohmann::json;

// Renders a result the same way as the argument-reader tests: errors get the "error: " prefix,
// empty optionals read "absent", and values are dumped as JSON.
template <typename T>
std::string read_outcome(const Result<T>& r) {
  if (!r.ok()) return "error: " + r.message();
  if constexpr (requires { r->has_value(); }) {
    if (!r->has_value()) return "absent";
    return json(**r).dump();
  } else {
    return json(*r).dump();
  }
}

// What each reader makes of the member "bytes", and the other members as JSON.
std::vector<std::string> readings(const CommandCall& call) {
  // Every reader except the last reads "bytes". A member held as binary must therefore give the
  // text, list, JSON and u32 readers the same answers, errors included, that the plain array
  // gives. The last entry checks that the sibling "id" comes through unchanged.
  std::vector<std::string> out = {
      read_outcome(read_bytes(call, "bytes")),
      read_outcome(read_optional_bytes(call, "bytes")),
      read_outcome(read_text(call, "bytes")),
      read_outcome(read_text_list(call, "bytes")),
      read_outcome(read_json_value(call, "bytes")),
      read_outcome(read_u32(call, "bytes")),
      read_outcome(read_optional_text(call, "id")),
  };
  return out;
}

// The message as the shell reads it, or the refusal.
struct Read {
  // The parse error text; it stays empty when the message was accepted.
  std::string refusal;
  // True when the shell stored "bytes" as a JSON binary value instead of an array of numbers.
  bool lifted = false;
  std::vector<std::string> readings;
};

Read through_shell(const std::string& text) {
  Result<IpcRequest> request = parse_ipc_message(text, "main");
  // A refused message returns at once, with lifted false and no readings.
  if (!request.ok()) return {request.message(), false, {}};
  Read read;
  const auto bytes = request->args.find("bytes");
  // True only if args has a "bytes" member and that member is binary. A missing member, or one
  // kept as ordinary JSON, gives false.
  read.lifted = bytes != request->args.end() && bytes->is_binary();
  // The request is moved into a command call, with nullptr as the second argument, and read by the
  // same readers as the tree path.
  read.readings = readings(call_from_request(std::move(*request), nullptr));
  return read;
}

// The same text through a plain JSON tree.
std::vector<std::string> through_tree(const std::string& text) {
  CommandCall call;
  call.name = "recorder_write_chunk";
  // The reference path: a full parse of the text, whose "args" member becomes the payload. The
  // command name matches the one message() sends, so error texts agree.
  call.payload = json::parse(text).at("args");
  return readings(call);
}

// Wraps the text of an args object into a complete message for recorder_write_chunk.
std::string message(const std::string& args) {
  return R"({"cmd":"recorder_write_chunk","args":)" + args + "}";
}

const std::string kChunkPrefix = "error: invalid args `bytes` for command `recorder_write_chunk`: ";

TEST(ByteArrayMessage, ReadsAsTheJsonTreeWould) {
  // Each case fixes whether the shell lifts "bytes" to binary and what read_bytes yields. Lifting
  // may differ from case to case, but the readings must not. For example, -0 reads as [0] without
  // lifting, and 99999999999999999999 becomes floating point 100000000000000000000.0.
  struct ChunkCase {
    const char* what;
    std::string text;
    // Expected true only where the final, top-level "bytes" of the final "args" is an array of
    // in-range integers, as in the empty, escaped-key and later-args rows. The one exception is
    // the marker-like string row, which expects false.
    bool lifted;
    std::string bytes;  // what read_bytes gives
  } cases[] = {
      {"empty", message(R"({"id":"a","bytes":[]})"), true, "[]"},
      {"spaces and edges", message("{\"bytes\" : [ 0 ,1,\n255\t] ,\"id\":\"a\"}"), true,
       "[0,1,255]"},
      {"beyond a byte", message(R"({"bytes":[1,256]})"), false,
       kChunkPrefix + "invalid value: integer `256`, expected u8"},
      {"far beyond", message(R"({"bytes":[99999999999999999999]})"), false,
       kChunkPrefix + "invalid type: floating point `100000000000000000000.0`, expected u8"},
      {"negative", message(R"({"bytes":[-1]})"), false,
       kChunkPrefix + "invalid value: integer `-1`, expected u8"},
      {"minus zero", message(R"({"bytes":[-0]})"), false, "[0]"},
      {"fraction", message(R"({"bytes":[1.5]})"), false,
       kChunkPrefix + "invalid type: floating point `1.5`, expected u8"},
      {"whole float", message(R"({"bytes":[2.0]})"), false,
       kChunkPrefix + "invalid type: floating point `2.0`, expected u8"},
      {"exponent", message(R"({"bytes":[1e2]})"), false,
       kChunkPrefix + "invalid type: floating point `100.0`, expected u8"},
      {"string element", message(R"({"bytes":[1,"2"]})"), false,
       kChunkPrefix + "invalid type: string \"2\", expected u8"},
      {"nested", message(R"({"bytes":[[1]]})"), false,
       kChunkPrefix + "invalid type: sequence, expected u8"},
      {"null element", message(R"({"bytes":[null]})"), false,
       kChunkPrefix + "invalid type: null, expected u8"},
      {"escaped key", message(R"({"by\u0074es":[7]})"), true, "[7]"},
      {"args not spelled plainly", R"({"cmd":"recorder_write_chunk","\u0061rgs":{"bytes":[7]}})",
       false, "[7]"},
      {"later duplicate wins", message(R"({"bytes":[1],"bytes":"x"})"), false,
       kChunkPrefix + "invalid type: string \"x\", expected a sequence"},
      {"later args wins",
       R"({"cmd":"recorder_write_chunk","args":{"bytes":[1]},"args":{"bytes":[2,3]}})", true,
       "[2,3]"},
      {"deeper arrays stay", message(R"({"o":{"bytes":[1]},"bytes":[4]})"), true, "[4]"},
      {"array in a string", message(R"({"id":"[1,2]","bytes":"[1,2]"})"), false,
       kChunkPrefix + "invalid type: string \"[1,2]\", expected a sequence"},
      {"outside args", R"({"cmd":"recorder_write_chunk","bytes":[1],"args":{}})", false,
       kChunkPrefix + "command recorder_write_chunk missing required key bytes"},
      {"a string that looks like a marker", message(R"({"id":"\u0000qx-bytes:0","bytes":[5]})"),
       false, "[5]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = through_shell(c.text);
    // Every case is valid JSON, so the shell must accept it. An ASSERT failure returns from the
    // test body, which also skips the remaining cases.
    ASSERT_EQ(read.refusal, "");
    EXPECT_EQ(read.lifted, c.lifted);
    // front() is the read_bytes outcome, the first entry that readings() builds.
    EXPECT_EQ(read.readings.front(), c.bytes);
    // All readings, error texts included, must equal those of the plain tree, whichever path the
    // shell took.
    EXPECT_EQ(read.readings, through_tree(c.text));
  }
}

TEST(ByteArrayMessage, TextThatIsNotJsonIsRefusedAsBefore) {
  // The forms cover a leading zero, a trailing comma in an array and in an object, a missing
  // separator, an unclosed array, trailing text and an unclosed string.
  for (const std::string args :
       {R"({"bytes":[01]})", R"({"bytes":[1,]})", R"({"bytes":[1 2]})", R"({"bytes":[1})",
        R"({"bytes":[1],})", R"({"bytes":[1]} trailing)", R"({"bytes":[1], "id":"a)"}) {
    SCOPED_TRACE(args);
    // Every malformed form must get this one fixed sentence.
    EXPECT_EQ(through_shell(message(args)).refusal, "Invalid command message.");
  }
}

TEST(ByteArrayMessage, AMebibyteOfBytesArrivesIntact) {
  // The fixed seed keeps the chunk identical on every run.
  std::mt19937 random(23);
  // 1 << 20 is 1048576 bytes.
  std::vector<std::uint8_t> chunk(1 << 20);
  // The cast keeps the low eight bits of each 32-bit draw.
  for (auto& b : chunk) b = static_cast<std::uint8_t>(random());
  // Setting the ends to 0 and 255 covers both bounds of a byte.
  chunk.front() = 0;
  chunk.back() = 255;
  const std::string text =
      json{{"cmd", "recorder_write_chunk"}, {"args", {{"id", "a"}, {"bytes", chunk}}}}.dump();
  Result<IpcRequest> request = parse_ipc_message(text, "main");
  ASSERT_TRUE(request.ok());
  // A chunk this size must arrive through the binary path.
  ASSERT_TRUE(request->args["bytes"].is_binary());
  const CommandCall call = call_from_request(std::move(*request), nullptr);
  const Result<Bytes> bytes = read_bytes(call, "bytes");
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(*bytes == chunk);
  // Any other reader of the member sees the numbers the page sent.
  const Result<json> value = read_json_value(call, "bytes");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, json(chunk));
}

}  // namespace
}  // namespace qx::ipc
