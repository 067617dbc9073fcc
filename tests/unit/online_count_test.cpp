/*
 * Checks the path a status document takes: body text is read into a count or a whole status, the
 * status is turned into a script for the page, and a poller repeats fetch, script and sleep. Most
 * tests are tables, with a helper that flattens a result into one string so that a case compares
 * every field at once. The poller test replaces the network, the page and the clock with lambdas
 * that write to one event list, which makes their order part of the expectation. It also installs
 * a process-wide diagnostic sink, which must be cleared before that list goes out of scope.
 */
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
    // Keeps "no count" apart from a count of 0: an object without the key, or with null, reads as
    // 0, while a refused body reads as none.
    std::optional<std::int64_t> expected;
  };
  // Keys match in any letter case and the last one wins, so Online 3 then online 4 gives 4.
  // 9223372036854775807 is the largest value held; one more is refused, not wrapped. Notation
  // matters too: 12.0 and 1e3 are refused though whole. Text after the first complete value is
  // ignored, but an unclosed object is refused. The smallest value comes from numeric_limits
  // because C++ applies the minus to 9223372036854775808, which does not fit.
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
    // The plain decoder must agree with the optional one, with none folded into 0.
    EXPECT_EQ(decodeOnlineCount(c.body), c.expected.value_or(0)) << c.body;
  }
}

TEST(OnlineCountDecoding, SurvivesHostileBodies) {
  // A parser that recurses once per bracket could exhaust the stack on 200000 levels. The count
  // stands after the nesting, and 5 differs from the failure value 0, so a pass proves the value
  // was skipped and reading went on.
  const std::string deep = std::string(R"({"x":)") + std::string(200000, '[') +
                           std::string(200000, ']') + R"(,"online":5})";
  const std::string huge = R"({"pad":")" + std::string(8 * 1024 * 1024, 'x') + R"(","online":6})";
  // 5000 nines overflow any 64-bit integer, so the answer is 0, as for the unclosed braces below.
  const std::string digits = R"({"online":)" + std::string(5000, '9') + "}";
  EXPECT_EQ(decodeOnlineCount(deep), 5);
  EXPECT_EQ(decodeOnlineCount(huge), 6);
  EXPECT_EQ(decodeOnlineCount(digits), 0);
  EXPECT_EQ(decodeOnlineCount(std::string(300000, '{')), 0);
}

// The document beside the count: slots and a maintenance notice, each read whole or the
// whole document is no status.
TEST(ServerStatusDocument, ReadsSlotsAndMaintenanceOrNothing) {
  struct Case {
    std::string body;
    std::optional<std::string> read;  // online/slots/maintenance as below; none: no status
  };
  // Writes online/slots, with "-" for a missing value, and adds the "until" part just when
  // maintenance is present. An empty maintenance time thus reads "0/- until - ..." and differs
  // from no maintenance, "5/-".
  const auto shape = [](const ServerStatus& status) {
    std::string out = std::to_string(status.online) + "/" + (status.slots ? std::to_string(*status.slots) : "-");
    if (status.maintenance) {
      out += " until " + (status.maintenance->until ? std::to_string(*status.maintenance->until) : "-") +
             " \"" + status.maintenance->message + "\"";
    }
    return out;
  };
  // One byte over the limit, paired with a message exactly at it, so both sides of the boundary
  // are tested.
  const std::string longMessage(kMaxMaintenanceMessageBytes + 1, 'x');
  const std::string longest(kMaxMaintenanceMessageBytes, 'x');
  // Times become UTC seconds: 18:00 at +03:00 is 15:00 UTC, so it gives the same 1797606000 as
  // 15:00:00.250Z, whose fraction is dropped. Unknown keys are skipped, but a known key with a bad
  // type or range voids the document.
  const Case cases[] = {
      {R"({"online":12})", "12/-"},  // the plain count of old
      {R"({"online":12,"slots":200})", "12/200"},
      {R"({"online":200,"SLOTS":200})", "200/200"},
      {R"({"online":5,"slots":null,"maintenance":null})", "5/-"},
      {R"({"online":0,"slots":64,"maintenance":{"until":"2026-12-18T18:00:00+03:00","message":"Обновление карты"}})",
       "0/64 until 1797606000 \"Обновление карты\""},
      {R"({"maintenance":{"until":"2026-12-18T15:00:00.250Z"}})", "0/- until 1797606000 \"\""},
      {R"({"maintenance":{"message":"До вечера","until":null}})", "0/- until - \"До вечера\""},
      {R"({"maintenance":{"Until":"2020-01-01T00:00:00Z"}})", "0/- until 1577836800 \"\""},  // in the past: the page's to judge
      {R"({"online":3,"slots":100,"motd":"hi","queue":[1,2],"maintenance":{"until":null,"extra":{"a":1}}})",
       "3/100 until - \"\""},
      {R"({"slots":0})", std::nullopt},
      {R"({"slots":-5})", std::nullopt},
      {R"({"slots":1000001})", std::nullopt},
      {R"({"slots":"200"})", std::nullopt},
      {R"({"slots":200.0})", std::nullopt},
      {R"({"maintenance":true})", std::nullopt},
      {R"({"maintenance":"18:00"})", std::nullopt},
      {R"({"maintenance":{"until":"18:00"}})", std::nullopt},
      {R"({"maintenance":{"until":"2026-12-18 18:00:00Z"}})", std::nullopt},
      {R"({"maintenance":{"until":"2026-02-30T10:00:00Z"}})", std::nullopt},
      {R"({"maintenance":{"until":1797606000}})", std::nullopt},
      {R"({"maintenance":{"message":5}})", std::nullopt},
      {R"({"online":1,"maintenance":{"message":")" + longest + R"("}})", "1/- until - \"" + longest + "\""},
      {R"({"online":1,"maintenance":{"message":")" + longMessage + R"("}})", std::nullopt},
      {R"({"online":1,"slots":10)", std::nullopt},
      {"<html>503</html>", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto status = readServerStatus(c.body);
    // An assertion rather than an expectation, because the comparison below dereferences the
    // expected text and needs both sides to hold a value. The cut to 120 bytes keeps the longest
    // messages out of the failure output.
    ASSERT_EQ(status.has_value(), c.read.has_value()) << c.body.substr(0, 120);
    if (status) {
      EXPECT_EQ(shape(*status), *c.read) << c.body.substr(0, 120);
    }
  }
}

TEST(StatusAddresses, HttpsByDefaultPlainHttpOnlyOnThisMachine) {
  const auto shapes = [](std::string_view list) {
    std::string out;
    for (const StatusAddress& address : statusAddresses(list)) {
      out += (address.secure ? "s:" : "p:") + address.host + ":" + std::to_string(address.port) + " ";
    }
    return out;
  };
  EXPECT_EQ(shapes("status.example"), "s:status.example:443 ");
  // An empty entry between commas is skipped, and an entry without a port gets 443.
  EXPECT_EQ(shapes("status.example,mirror.example:8443,,https://cdn.example"),
            "s:status.example:443 s:mirror.example:8443 s:cdn.example:443 ");
  // Plain http to another host is dropped from the list, not upgraded to https.
  EXPECT_EQ(shapes("http://127.0.0.1:8086,http://localhost:9,http://status.example:80"),
            "p:127.0.0.1:8086 p:localhost:9 ");
  // A port must be a number from 1 to 65535, so the first three entries vanish. The brackets
  // around an IPv6 host are removed from the stored name.
  EXPECT_EQ(shapes("bad:port,zero:0,big:70000,[::1]:8443"), "s:::1:8443 ");
}

TEST(ServerStatusScript, WritesTheCounterAsBeforeThenHandsTheWholeStatusOver) {
  const std::string counter = "if (document.getElementById('online-counter')) { "
                              "document.getElementById('online-counter').innerText = '";
  EXPECT_EQ(serverStatusScript(ServerStatus{1234, std::nullopt, std::nullopt}),
            counter + "1234'; } if (typeof mivoStatus === 'function') { "
                      "mivoStatus({\"online\":1234,\"slots\":null,\"maintenance\":null}); }");
  EXPECT_EQ(serverStatusScript(ServerStatus{-5, 64, Maintenance{1797606000, "До 18:00 \"тест\" </script>"}}),
            counter + "-5'; } if (typeof mivoStatus === 'function') { "
                      "mivoStatus({\"online\":-5,\"slots\":64,\"maintenance\":{\"until\":1797606000000,"
                      "\"message\":\"До 18:00 \\\"тест\\\" \\u003c/script\\u003e\"}}); }");
  EXPECT_EQ(serverStatusScript(std::nullopt),
            counter + "\\u2014'; } if (typeof mivoStatus === 'function') { mivoStatus(null); }");
}

// The first count is fetched at start; a failure shows as a dash and is logged once per
// kind until a count arrives again.
TEST(OnlinePoller, FetchesAtStartThenEveryFifteenSecondsAndLogsEachKindOfFailureOnce) {
  const OnlineFetch noAnswer{std::nullopt, StatusFailure::NoAnswer, std::nullopt};
  const OnlineFetch notACount{std::nullopt, StatusFailure::NotACount, std::nullopt};
  const OnlineFetch counted{1234, StatusFailure::None, ServerStatus{1234, 200, std::nullopt}};
  // The order covers each logging rule: a repeated failure stays quiet, a different kind is
  // logged, a count reports the recovery once, and the last failure is logged again because counts
  // came between.
  const std::vector<OnlineFetch> answers = {noAnswer, noAnswer, notACount,
                                            counted,  counted,  noAnswer};
  std::vector<std::string> events;
  platform::setDiagnosticSink([&](std::string_view line) { events.emplace_back(line); });
  std::size_t next = 0;
  // Each step takes one answer, and the index is not checked, so step must not run more often than
  // there are answers.
  OnlinePoller poller([&] { return answers[next++]; },
                      [&](std::string script) {
                        // Known scripts are recorded under short names; an unexpected one is kept
                        // whole so that a failure shows it.
                        events.push_back(script == serverStatusScript(std::nullopt)    ? "dash"
                                         : script == serverStatusScript(counted.status) ? "1234"
                                                                                        : script);
                      },
                      [&](std::chrono::seconds period) {
                        // Records the period and returns at once, so the test takes no real time.
                        events.push_back("sleep " + std::to_string(period.count()));
                      });
  for (std::size_t i = 0; i < answers.size(); ++i) poller.step();
  // The sink holds a reference to the local event list, so it is removed before the list is
  // destroyed.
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
