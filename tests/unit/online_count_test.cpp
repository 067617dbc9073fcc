#include <gtest/gtest.h>

#include "status/online_count.h"
#include "status/online_poller.h"
#include "platform/diagnostic.h"
#include "build_names.h"

#include <optional>
#include <vector>

namespace mivo::status {
namespace {

// No value: the document holds no count (the counter shows a dash, getOnlineCount 0).
TEST(OnlineCountDecoding, AcceptsOnlyA64BitIntegerInTheFirstValue) {
  constexpr std::nullopt_t none = std::nullopt;
  struct Case {
    std::string_view body;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {R"({"online":1234})", 1234},
      {R"({"online":7,"error":"not found"})", 7},  // the body of a 404 or 500 counts too
      {R"({"ONLINE":12})", 12},
      {R"({"Online":3,"online":4})", 4},
      {R"({"online":-5})", -5},
      {R"({"online":9223372036854775807})", 9223372036854775807},
      {R"({"online":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {R"({"online":9223372036854775808})", none},
      {R"({"online":99999999999999999999})", none},
      {R"({"online":12.5})", none},
      {R"({"online":12.0})", none},
      {R"({"online":1e3})", none},
      {R"({"online":"12"})", none},
      {R"({"online":true})", none},
      {R"({"online":[12]})", none},
      {R"({"online":{"now":12}})", none},
      {R"({"online":null})", 0},
      {R"({"players":12,"nested":{"online":5}})", 0},
      {R"({"online":12} and then some text)", 12},
      {R"({"online":12}{"online":13})", 12},
      {" \n{\"online\":8}", 8},
      {"", none},
      {"<html>502 Bad Gateway</html>", none},
      {R"([{"online":12}])", none},
      {"12", none},
      {R"("12")", none},
      {"null", none},
      {R"({"online":12)", none},
      {"\xEF\xBB\xBF{\"online\":12}", 12},  // saved by an editor
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"online\":12}", none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readOnlineCount(c.body), c.expected) << c.body;
    EXPECT_EQ(decodeOnlineCount(c.body), c.expected.value_or(0)) << c.body;
  }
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

TEST(OnlineCounterScript, WritesTheCountInPlainDecimalOrADash) {
  EXPECT_EQ(onlineCounterScript(1234),
            "if (document.getElementById('online-counter')) { "
            "document.getElementById('online-counter').innerText = '1234'; }");
  EXPECT_EQ(onlineCounterScript(-5),
            "if (document.getElementById('online-counter')) { "
            "document.getElementById('online-counter').innerText = '-5'; }");
  EXPECT_EQ(onlineCounterScript(std::nullopt),
            "if (document.getElementById('online-counter')) { "
            "document.getElementById('online-counter').innerText = '\\u2014'; }");
}

// The first count is fetched at start; a failure shows as a dash and is logged once per
// kind until a count arrives again.
TEST(OnlinePoller, FetchesAtStartThenEveryFifteenSecondsAndLogsEachKindOfFailureOnce) {
  const OnlineFetch noAnswer{std::nullopt, StatusFailure::NoAnswer};
  const OnlineFetch notACount{std::nullopt, StatusFailure::NotACount};
  const OnlineFetch counted{1234, StatusFailure::None};
  const std::vector<OnlineFetch> answers = {noAnswer, noAnswer, notACount,
                                            counted,  counted,  noAnswer};
  std::vector<std::string> events;
  platform::setDiagnosticSink([&](std::string_view line) { events.emplace_back(line); });
  std::size_t next = 0;
  OnlinePoller poller([&] { return answers[next++]; },
                      [&](std::string script) {
                        events.push_back(script == onlineCounterScript(std::nullopt) ? "dash"
                                         : script == onlineCounterScript(1234)       ? "1234"
                                                                                     : script);
                      },
                      [&](std::chrono::seconds period) {
                        events.push_back("sleep " + std::to_string(period.count()));
                      });
  for (std::size_t i = 0; i < answers.size(); ++i) poller.step();
  platform::setDiagnosticSink({});
  const std::string noAnswerLine =
      testing::logLine("status: no answer from the web host; the counter shows a dash");
  EXPECT_EQ(
      events,
      (std::vector<std::string>{
          noAnswerLine, "dash", "sleep 15", "dash", "sleep 15",
          testing::logLine("status: the web host's answer holds no count; the counter shows a dash"),
          "dash", "sleep 15", testing::logLine("status: counts arrive again"), "1234", "sleep 15",
          "1234", "sleep 15", noAnswerLine, "dash", "sleep 15"}));
}

}  // namespace
}  // namespace mivo::status
