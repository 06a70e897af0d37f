/*
 * Checks the HTTP request and response helpers: status lines built from a code and a reason table,
 * bodies that each set a single content type, a client that stamps its default request onto each
 * new request, and JSON decoding of a response body that reports failure as a sentence.
 */
#include <gtest/gtest.h>

#include "platform/http/http.h"

namespace qx::http {
namespace {

// The free status_line and Head::status_line must agree on every row; codes with no reason, such
// as 599 and 0, come out as the bare number.
TEST(HttpStatusLine, ReasonComesFromTheTable) {
  struct Case {
    int code;
    const char* line;
  } cases[] = {{200, "200 OK"},
               {204, "204 No Content"},
               {302, "302 Found"},
               {404, "404 Not Found"},
               {429, "429 Too Many Requests"},
               {503, "503 Service Unavailable"},
               {599, "599"},
               {0, "0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(status_line(c.code), c.line) << c.code;
    Head h;
    h.status = c.code;
    EXPECT_EQ(h.status_line(), c.line);
  }
}

TEST(HttpRequest, BodiesSetTheirContentType) {
  // The test expects the keys in sorted order, "a" before "b", whatever order they were given in.
  Request j = Request::post("https://h/x").with_json({{"b", 1}, {"a", "x y"}});
  EXPECT_EQ(j.body, R"({"a":"x y","b":1})");
  EXPECT_EQ(j.headers.get("content-type"), "application/json");

  Request f = Request::post("https://h/x")
                  .with_form({{"grant_type", "refresh_token"}, {"scope", "a b&c=d/é"}});
  // Form encoding turns a space into "+" and percent-encodes "&", "=", "/" and each byte of the
  // non-ASCII letter, so a value cannot split the form into extra fields.
  EXPECT_EQ(f.body, "grant_type=refresh_token&scope=a+b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(f.headers.get("Content-Type"), "application/x-www-form-urlencoded");

  // A later body replaces the earlier content type rather than adding a second.
  f.with_bytes("raw", "application/octet-stream");
  // A count of one proves the content type was replaced rather than added; lookups find it under
  // any case of its name.
  EXPECT_EQ(f.headers.size(), 1u);
  EXPECT_EQ(f.headers.get("CONTENT-TYPE"), "application/octet-stream");
}

TEST(HttpRequest, ClientCopiesItsDefaults) {
  Engine engine;
  Request defaults;
  defaults.user_agent = "Agent/1";
  defaults.low_speed_timeout = Seconds(90);
  defaults.headers.set("X-A", "1");
  Client client(engine, defaults);
  Request r = client.post("https://h/y");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://h/y");
  EXPECT_EQ(r.user_agent, "Agent/1");
  EXPECT_EQ(r.low_speed_timeout, Seconds(90));
  EXPECT_EQ(r.headers.get("x-a"), "1");
}

TEST(HttpResponse, JsonParseErrorIsASentence) {
  Response r;
  r.body = "{\"a\":";
  auto bad = r.json();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.message().find("error decoding response body"), std::string::npos);
  r.body = R"({"a":[1]})";
  auto good = r.json();
  ASSERT_TRUE(good);
  EXPECT_EQ((*good)["a"][0], 1);
}

}  // namespace
}  // namespace qx::http
