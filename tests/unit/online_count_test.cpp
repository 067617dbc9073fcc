#include <gtest/gtest.h>

#include "status/online_count.h"
#include "status/online_poller.h"

namespace mivo::status {
namespace {

TEST(OnlineCountDecoding, AcceptsOnlyA64BitIntegerInTheFirstValue) {
  struct Case {
    std::string_view body;
    std::int64_t expected;
  };
  const Case cases[] = {
      {R"({"online":1234})", 1234},
      {R"({"online":7,"error":"not found"})", 7},  // the body of a 404 or 500 counts too
      {R"({"ONLINE":12})", 12},
      {R"({"Online":3,"online":4})", 4},
      {R"({"online":-5})", -5},
      {R"({"online":9223372036854775807})", 9223372036854775807},
      {R"({"online":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {R"({"online":9223372036854775808})", 0},
      {R"({"online":99999999999999999999})", 0},
      {R"({"online":12.5})", 0},
      {R"({"online":12.0})", 0},
      {R"({"online":1e3})", 0},
      {R"({"online":"12"})", 0},
      {R"({"online":true})", 0},
      {R"({"online":[12]})", 0},
      {R"({"online":{"now":12}})", 0},
      {R"({"online":null})", 0},
      {R"({"players":12,"nested":{"online":5}})", 0},
      {R"({"online":12} and then some text)", 12},
      {R"({"online":12}{"online":13})", 12},
      {" \n{\"online\":8}", 8},
      {"", 0},
      {"<html>502 Bad Gateway</html>", 0},
      {R"([{"online":12}])", 0},
      {"12", 0},
      {R"("12")", 0},
      {"null", 0},
      {R"({"online":12)", 0},
      {"\xEF\xBB\xBF{\"online\":12}", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeOnlineCount(c.body), c.expected) << c.body;
}

TEST(OnlineCountDecoding, SurvivesHostileBodies) {
  const std::string deep = std::string(R"({"x":)") + std::string(200000, '[') +
                           std::string(200000, ']') + R"(,"online":5})";
  const std::string huge = R"({"pad":")" + std::string(8 * 1024 * 1024, 'x') + R"(","online":6})";
  const std::string digits = R"({"online":)" + std::string(5000, '9') + "}";
  EXPECT_EQ(decodeOnlineCount(deep), 5);
  EXPECT_EQ(decodeOnlineCount(huge), 6);
  EXPECT_EQ(decodeOnlineCount(digits), 0);
  EXPECT_EQ(decodeOnlineCount(std::string(300000, '{')), 0);
}

TEST(OnlineCounterScript, WritesTheCountInPlainDecimal) {
  EXPECT_EQ(onlineCounterScript(1234),
            "if (document.getElementById('online-counter')) { "
            "document.getElementById('online-counter').innerText = '1234'; }");
  EXPECT_EQ(onlineCounterScript(-5),
            "if (document.getElementById('online-counter')) { "
            "document.getElementById('online-counter').innerText = '-5'; }");
}

TEST(OnlinePoller, WaitsFifteenSecondsBeforeEachFetchAndNeverWaitsForThePage) {
  std::vector<std::string> events;
  OnlinePoller poller(
      [&] {
        events.push_back("fetch");
        return std::int64_t{1234};
      },
      [&](std::string script) { events.push_back("deliver " + script); },
      [&](std::chrono::seconds period) {
        events.push_back("sleep " + std::to_string(period.count()));
      });
  poller.step();
  poller.step();
  const std::string delivered = "deliver " + onlineCounterScript(1234);
  EXPECT_EQ(events, (std::vector<std::string>{"sleep 15", "fetch", delivered, "sleep 15", "fetch",
                                              delivered}));
}

}  // namespace
}  // namespace mivo::status
