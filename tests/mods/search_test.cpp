/*
 * Tests the search path: search_url and search_facets turn a SearchQuery into a request address,
 * project_from_hit turns one JSON hit into a project record, hits_of_answer decodes a whole
 * response body, and search_projects sends the request through the engine. The first tests call
 * the pure functions directly. The SearchNet tests run search_projects against the fixture's fake
 * catalogue and route table, then read back the recorded requests to check exactly what was sent.
 */
#include "mods/search.h"

#include <gtest/gtest.h>

#include "modrinth_fixture.h"

namespace qx::mods {
namespace {

using nlohmann::json;

TEST(ModrinthSearch, UrlOfTheExample) {
  // Fields in order: query text, game version, loader, project type, offset; every address below
  // carries limit=20 whatever the query.
  SearchQuery q{"sodium extra", "1.21.11", "fabric", "mod", 0};
  // Spaces become %20, and the facet groups are a JSON array, percent-encoded whole, in the order
  // project type, versions, categories.
  EXPECT_EQ(search_url(kModrinthApiBase, q),
            "https://api.modrinth.com/v2/search?query=sodium%20extra&limit=20&offset=0&facets="
            "%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.21.11%22%5D%2C%5B%22categories%"
            "3Afabric%22%5D%5D");
  // A query of only blanks trims to an empty query= and the offset 40 passes through; the facets
  // parameter still follows even with no game version.
  q = {"  \t ", "", "fabric", "mod", 40};
  EXPECT_EQ(search_url("https://h/v2", q).substr(0, 50),
            "https://h/v2/search?query=&limit=20&offset=40&face");
  // Outer blanks are trimmed, the unreserved marks - . _ ~ stay as they are, + becomes %2B, and
  // each non-ASCII byte is written as %XX in upper-case hex.
  q = {" Caf\xc3\xa9 a-b.c_d~e+f ", "", "", "shader", 0};
  EXPECT_EQ(search_url("https://h/v2", q).substr(0, 50),
            "https://h/v2/search?query=Caf%C3%A9%20a-b.c_d~e%2B");
}

// The table shows the facet rules: modpacks always get categories:fabric before the version
// whatever loader is asked, lowercase vanilla adds no loader facet while Vanilla does, an empty
// game version adds no versions facet for mods, and resource packs and shaders never get a loader
// facet.
TEST(ModrinthSearch, FacetGroups) {
  struct Case {
    const char* type;
    const char* mc;
    const char* loader;
    const char* facets;
  };
  const Case cases[] = {
      {"modpack", "26.3", "forge",
       R"([["project_type:modpack"],["categories:fabric"],["versions:26.3"]])"},
      {"modpack", "1.21.4", "fabric",
       R"([["project_type:modpack"],["categories:fabric"],["versions:1.21.11"]])"},
      {"modpack", "", "vanilla",
       R"([["project_type:modpack"],["categories:fabric"],["versions:1.21.11"]])"},
      {"mod", "1.21.11", "vanilla", R"([["project_type:mod"],["versions:1.21.11"]])"},
      {"mod", "", "fabric", R"([["project_type:mod"],["categories:fabric"]])"},
      {"mod", "1.20.1", "Vanilla",
       R"([["project_type:mod"],["versions:1.20.1"],["categories:Vanilla"]])"},
      {"resourcepack", "1.21.11", "fabric",
       R"([["project_type:resourcepack"],["versions:1.21.11"]])"},
      {"shader", "1.21.11", "fabric", R"([["project_type:shader"],["versions:1.21.11"]])"},
  };
  // Type and game version label any failing row.
  for (const auto& c : cases)
    EXPECT_EQ(search_facets(c.type, c.mc, c.loader), c.facets) << c.type << " " << c.mc;
}

TEST(ModrinthSearch, HitDefaults) {
  // Fields of the wrong JSON type: a numeric title, negative downloads, non-string list elements
  // and a versions string rather than an array.
  const json hit = {
      {"project_id", "AANobbMI"}, {"slug", "sodium"}, {"title", 5},
      {"icon_url", ""},           {"downloads", -5},  {"categories", {"optimization", 3, "fabric"}},
      {"versions", "1.21.11"}};
  // Wrong-typed fields fall back to "" or 0, non-strings are dropped from categories, a missing
  // author reads Unknown, and projectType comes from the argument.
  EXPECT_EQ(db::to_json(project_from_hit(hit, "mod")).dump(),
            R"({"projectId":"AANobbMI","slug":"sodium","title":"","description":"","iconUrl":"",)"
            R"("downloads":0,"categories":["optimization","fabric"],"versions":[],)"
            R"("author":"Unknown","projectType":"mod"})");
  // A fractional count is not taken as a whole number, so downloads stays 0.
  EXPECT_EQ(project_from_hit({{"downloads", 12.5}, {"icon_url", nullptr}}, "shader").downloads, 0u);
  // A null icon_url gives no value, where the empty string above was kept as "".
  EXPECT_EQ(project_from_hit({{"icon_url", nullptr}}, "shader").icon_url, std::nullopt);
  // The largest std::uint64_t value is read in full, not clamped.
  EXPECT_EQ(project_from_hit({{"downloads", 18446744073709551615ull}}, "mod").downloads,
            18446744073709551615ull);
  // The hit's own project_type wins over the argument "mod".
  const auto p = project_from_hit({{"author", "jellysquid"}, {"project_type", "modpack"}}, "mod");
  EXPECT_EQ(p.author, "jellysquid");
  EXPECT_EQ(p.project_type, "modpack");
}

// Of an answer only the hits asked for are read, each list to its first
// texts; every hit read is one record in its place, one that names no project
// too (the page pages by the records' count and draws no card for it).
TEST(ModrinthSearch, AnswersKeepToTheHitsAskedFor) {
  // Builds n copies of one hit; a copy with a slug key gets slug s<i> so each record can be told
  // apart by position.
  auto hits = [](std::size_t n, const json& hit) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i) {
      json h = hit;
      // Non-objects and hits without a slug are pushed unchanged.
      if (h.is_object() && h.contains("slug")) h["slug"] = "s" + std::to_string(i);
      list.push_back(h);
    }
    return list;
  };
  // Each record as "project id/slug".
  auto names = [](std::size_t n, const std::string& prefix) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  };
  // One hit with 3000 categories and 3000 versions, to test the cap on list lengths.
  json long_lists = {{"slug", "x"}};
  for (int i = 0; i < 3000; ++i) {
    long_lists["categories"].push_back("c");
    // Even positions are strings and odd ones numbers, so half of any even-length prefix is text.
    long_lists["versions"].push_back(i % 2 == 0 ? json("1.21") : json(i));
  }
  json one_unnamed = hits(20, {{"slug", ""}});
  // Slot 7 becomes a hit with neither id nor slug; its neighbours keep s6 and s8.
  one_unnamed[7] = {{"title", "No name"}, {"downloads", 3}};
  std::vector<std::string> with_unnamed = names(20, "/s");
  with_unnamed[7] = "/";
  struct Case {
    const char* label;
    json answer;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"more than asked for", {{"hits", hits(25, {{"slug", ""}})}}, names(20, "/s")},
      {"a hit naming no project keeps its place", {{"hits", one_unnamed}}, with_unnamed},
      // Past the twentieth element nothing is read, not even to fill in.
      {"empty hits first",
       {{"hits",
         [&] {
           // Twenty empty objects first, then five named hits: only the empty ones are read,
           // giving twenty "/" records.
           json l = hits(20, json::object());
           for (const auto& h : hits(5, {{"slug", ""}})) l.push_back(h);
           return l;
         }()}},
       std::vector<std::string>(20, "/")},
      {"no project named",
       {{"hits",
         {json::object(),
          7,
          nullptr,
          json::array({"slug"}),
          {{"project_id", ""}, {"slug", ""}},
          {{"project_id", 5}, {"title", "t"}},
          {{"project_id", "P"}},
          {{"slug", "only"}}}}},
       {"/", "/", "/", "/", "/", "/", "P/", "/only"}},
      {"hits not a list", {{"hits", {{"slug", "a"}}}}, {}},
  };
  for (const auto& c : cases) {
    // Each answer is dumped to text, since hits_of_answer decodes a body string rather than a JSON
    // value.
    auto got = hits_of_answer(c.answer.dump(), "mod");
    ASSERT_TRUE(got) << c.label << ": " << got.message();
    std::vector<std::string> seen;
    // A record naming no project reads as "/", a non-string project_id counts as none, and a hits
    // value that is an object rather than an array gives an empty success.
    for (const auto& p : *got) seen.push_back(p.project_id + "/" + p.slug);
    EXPECT_EQ(seen, c.names) << c.label;
  }
  // The record of a hit naming no project is the record's defaults and what
  // the hit gave.
  auto unnamed = hits_of_answer(json{{"hits", one_unnamed}}.dump(), "shader");
  ASSERT_TRUE(unnamed) << unnamed.message();
  ASSERT_EQ(unnamed->size(), 20u);
  // With no icon_url in the hit, iconUrl is null here; it is not the "" seen when the hit gives an
  // empty string.
  EXPECT_EQ(db::to_json((*unnamed)[7]).dump(),
            R"({"projectId":"","slug":"","title":"No name","description":"","iconUrl":null,)"
            R"("downloads":3,"categories":[],"versions":[],"author":"Unknown",)"
            R"("projectType":"shader"})");
  // Slot 8 still holds s8, so the unnamed hit at 7 kept its place and shifted nothing.
  EXPECT_EQ((*unnamed)[8].slug, "s8");

  auto lists = hits_of_answer(json{{"hits", {long_lists}}}.dump(), "mod");
  ASSERT_TRUE(lists) << lists.message();
  ASSERT_EQ(lists->size(), 1u);
  // Categories stop at kHitListLimit elements out of 3000.
  EXPECT_EQ((*lists)[0].categories.size(), kHitListLimit);
  // Of the first kHitListLimit elements, the texts.
  EXPECT_EQ((*lists)[0].versions.size(), kHitListLimit / 2);

  // The trailing comma makes the body invalid JSON; the failure carries the parser's position
  // text, and column 37 is the closing brace.
  EXPECT_EQ(hits_of_answer(R"({"hits":[{"slug":"a"}], "rest":[1,2,})", "mod").message(),
            "error decoding response body: parse error at line 1, column 37: unexpected '}'; "
            "expected a value");
}

// Uses the shared fixture's engine_, net_ and catalogue_.
class SearchNet : public testing::ModrinthNetTest {};

TEST_F(SearchNet, AsksOnceAndReturnsTheHitsInOrder) {
  // Twenty-five fabric mods whose download count equals their index.
  for (int i = 0; i < 25; ++i)
    catalogue_.add_project({{"project_id", "id" + std::to_string(i)},
                            {"slug", "opt-" + std::to_string(i)},
                            {"title", "Opt " + std::to_string(i)},
                            {"project_type", "mod"},
                            {"categories", {"fabric"}},
                            {"versions", {"1.21.11"}},
                            {"downloads", i}});
  catalogue_.add_project({{"project_id", "forge1"},
                          {"slug", "opt-forge"},
                          {"project_type", "mod"},
                          {"categories", {"forge"}},
                          {"versions", {"1.21.11"}}});
  // The padded " opt " goes out trimmed, as the recorded target shows.
  auto first = search_projects(engine_, {" opt ", "1.21.11", "fabric", "mod", 0});
  ASSERT_TRUE(first) << first.message();
  ASSERT_EQ(first->size(), 20u);
  EXPECT_EQ((*first)[0].slug, "opt-0");
  // Hits come back in catalogue order, so the twentieth has 19 downloads.
  EXPECT_EQ((*first)[19].downloads, 19u);
  // Offset 20 returns the last five of the twenty-five fabric mods; the forge project was filtered
  // out by the loader facet.
  auto next = search_projects(engine_, {"opt", "1.21.11", "fabric", "mod", 20});
  ASSERT_TRUE(next);
  ASSERT_EQ(next->size(), 5u);
  EXPECT_EQ(next->back().slug, "opt-24");
  // The loader facet kept the Forge project out; vanilla sends none.
  auto vanilla = search_projects(engine_, {"opt-forge", "1.21.11", "vanilla", "mod", 0});
  ASSERT_TRUE(vanilla);
  ASSERT_EQ(vanilla->size(), 1u);

  const auto requests = net_.requests();
  // Three searches made exactly three requests, so each search asks once.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target,
            "/v2/search?query=opt&limit=20&offset=0&facets=%5B%5B%22project_type%3Amod%22%5D%2C%"
            "5B%22versions%3A1.21.11%22%5D%2C%5B%22categories%3Afabric%22%5D%5D");
  EXPECT_EQ(requests[0].headers.get("User-Agent"), "QUARRIX-CLIENT/1.0");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(SearchNet, ErrorStatusWithJsonIsAnAnswerAndBadBodiesFail) {
  net_.route("api.modrinth.com", "/v2/search", [](const fakenet::Request&) {
    // A 400 status whose JSON body has no hits is still decoded as an answer with no hits, not as
    // a failure.
    return fakenet::Reply::json({{"error", "invalid_input"}}, 400);
  });
  auto empty = search_projects(engine_, {"x", "", "fabric", "mod", 0});
  ASSERT_TRUE(empty) << empty.message();
  EXPECT_TRUE(empty->empty());

  net_.route("api.modrinth.com", "/v2/search", [](const fakenet::Request&) {
    // Even under 503 the hits are read: the number 7 becomes an empty record, and every record
    // takes the query's type.
    return fakenet::Reply::json({{"hits", {{{"slug", "a"}}, 7, {{"project_id", "P2"}}}}}, 503);
  });
  auto two = search_projects(engine_, {"x", "", "fabric", "resourcepack", 0});
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 3u);
  EXPECT_EQ((*two)[0].slug, "a");
  EXPECT_EQ((*two)[1].project_id + (*two)[1].slug, "");
  EXPECT_EQ((*two)[2].project_id, "P2");
  EXPECT_EQ((*two)[2].project_type, "resourcepack");

  net_.route("api.modrinth.com", "/v2/search", [](const fakenet::Request&) {
    // A non-JSON body fails decoding, so the search fails with a message.
    return fakenet::Reply::text(200, "<html>busy</html>", "text/html");
  });
  auto bad = search_projects(engine_, {"x", "", "fabric", "mod", 0});
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.message().empty());

  // A dropped connection also fails with a non-empty message.
  net_.script("api.modrinth.com", "/v2/search", {fakenet::fault::drop()});
  auto dropped = search_projects(engine_, {"x", "", "fabric", "mod", 0});
  ASSERT_FALSE(dropped);
  EXPECT_FALSE(dropped.message().empty());
}

}  // namespace
}  // namespace qx::mods
