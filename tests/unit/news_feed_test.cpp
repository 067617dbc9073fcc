// The news feed's fetching and keeping, on a client that answers as a feed's server would
// (conditional requests honoured) and a store in memory.
#include <gtest/gtest.h>

#include "host/news_feed.h"
#include "json/json_value.h"
#include "memory_session_store.h"

namespace mivo::host {
namespace {

// A feed server: the feed with its validators, a 304 when a request names them.
class FeedServer final : public platform::HttpsClient {
 public:
  std::optional<std::string> get(const platform::HttpsGet& request) override {
    asked.push_back(request.ifNoneMatch + "|" + request.ifModifiedSince);
    if (!reachable) return std::nullopt;
    if (status == 200 && !request.ifNoneMatch.empty() && request.ifNoneMatch == etag) {
      request.head->status = 304;
      return std::string();
    }
    request.head->status = status;
    request.head->etag = etag;
    request.head->lastModified = "Fri, 18 Dec 2026 10:00:00 GMT";
    return feed;
  }
  std::optional<platform::HttpAnswer> post(const platform::HttpPost&) override { return std::nullopt; }
  bool download(const platform::HttpsGet&, const BodySink&) override { return false; }

  bool reachable = true;
  int status = 200;
  std::string etag = "\"v1\"";
  std::string feed = "<feed><entry><title>Первая</title></entry></feed>";
  std::vector<std::string> asked;
};

const platform::HttpTarget kAddress{true, "news.example", 443, "/feed.xml"};

std::optional<std::string> keptFeed(NewsFeed& news) {
  const auto page = json::parseJson(news.forPage());
  return page ? page->stringAt("feed") : std::nullopt;
}

TEST(NewsFeed, AGoodCopyIsKeptAndAskedForConditionallyAndShowsOffline) {
  FeedServer server;
  testing::MemorySessionStore store;
  NewsFeed news(kAddress, server, &store);
  EXPECT_EQ(keptFeed(news), std::nullopt);

  // Fetched: handed to the page, kept only once the page has read it as a feed.
  const auto script = news.fetch();
  ASSERT_TRUE(script);
  EXPECT_NE(script->find(R"(mivoNews("\u003cfeed\u003e\u003centry\u003e\u003ctitle\u003eПервая\u003c/title\u003e)"),
            std::string::npos)
      << *script;
  EXPECT_EQ(keptFeed(news), std::nullopt);
  EXPECT_TRUE(news.keepFetched());
  EXPECT_FALSE(news.keepFetched());  // nothing new since
  EXPECT_EQ(keptFeed(news), server.feed);

  // Unchanged: a 304, nothing handed over; changed: the new copy.
  EXPECT_EQ(news.fetch(), std::nullopt);
  server.etag = "\"v2\"";
  server.feed = "<feed><entry><title>Вторая</title></entry></feed>";
  EXPECT_TRUE(news.fetch());
  // A copy the page did not take (malformed) is not kept, and the next request still
  // names the kept copy's validators.
  EXPECT_EQ(news.fetch().has_value(), true);
  EXPECT_EQ(server.asked, (std::vector<std::string>{"|", "\"v1\"|Fri, 18 Dec 2026 10:00:00 GMT",
                                                    "\"v1\"|Fri, 18 Dec 2026 10:00:00 GMT",
                                                    "\"v1\"|Fri, 18 Dec 2026 10:00:00 GMT"}));
  // The server gone or failing: the kept copy stays.
  server.reachable = false;
  EXPECT_EQ(news.fetch(), std::nullopt);
  server.reachable = true;
  server.status = 503;
  EXPECT_EQ(news.fetch(), std::nullopt);
  EXPECT_EQ(keptFeed(news), "<feed><entry><title>Первая</title></entry></feed>");

  // The next start, offline: the kept copy and the seen items at once.
  EXPECT_TRUE(news.saveSeen(R"(["https://news.example/1","tag:2"])"));
  NewsFeed again(kAddress, server, &store);
  const auto page = json::parseJson(again.forPage());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->stringAt("feed"), "<feed><entry><title>Первая</title></entry></feed>");
  ASSERT_TRUE(page->find("seen"));
  EXPECT_EQ(page->find("seen")->size(), 2u);
}

TEST(NewsFeed, SeenItemsAreAShortListOfTextsAndABuildWithoutAnAddressFetchesNothing) {
  FeedServer server;
  testing::MemorySessionStore store;
  NewsFeed news(kAddress, server, &store);
  for (const std::string& bad : {std::string("{}"), std::string("[1]"), std::string("not json"),
                                 "[\"" + std::string(kMaxSeenIdBytes + 1, 'x') + "\"]"}) {
    EXPECT_FALSE(news.saveSeen(bad)) << bad.substr(0, 40);
  }
  std::string many = "[";
  for (std::size_t i = 0; i <= kMaxSeenItems; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  EXPECT_FALSE(news.saveSeen(many + "]"));
  EXPECT_EQ(store.kept, std::nullopt);

  NewsFeed none(std::nullopt, server, &store);
  EXPECT_FALSE(none.enabled());
  EXPECT_EQ(none.fetch(), std::nullopt);
  EXPECT_TRUE(server.asked.empty());
  EXPECT_EQ(none.forPage(), R"({"enabled":false,"feed":null,"seen":[]})");
}

}  // namespace
}  // namespace mivo::host
