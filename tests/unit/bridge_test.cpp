/*
 * Feeds a Bridge the raw JSON messages a page would send and compares the script text it answers
 * with, character for character. The fixture binds one small function for each kind of result, and
 * two helpers build the expected resolve and reject scripts. The message tests cover ordinary
 * calls, malformed ones and oversized or deeply nested input. Further tests check that a
 * function's body stays unrun when its arguments don't decode, and that binding a name again keeps
 * its position. The last test looks at the script builders without a Bridge.
 */
#include <gtest/gtest.h>

#include <limits>

#include "host/bridge.h"
#include "host/bridge_scripts.h"

namespace mivo::host {
namespace {

class BridgeTest : public ::testing::Test {
 protected:
  // The order of these binds matters: the rebinding test expects "none" first, "echo" second and
  // nine names in all. Adding or moving one means changing those expectations.
  BridgeTest() {
    // Only "none" and "echo" raise `runs`, so a test that counts runs has to call one of these
    // two.
    bridge.bind("none", makeBoundFunction([this] { ++runs; }));
    bridge.bind("echo", makeBoundFunction([this](const std::string& text) {
                  ++runs;
                  return text;
                }));
    bridge.bind("join", makeBoundFunction([](const std::string& a, const std::string& b) {
                  return a + "|" + b;
                }));
    bridge.bind("flag", makeBoundFunction([] { return true; }));
    bridge.bind("count", makeBoundFunction([] { return std::int64_t{-42}; }));
    // An error with text rejects the call with that text, while the empty error of "noError"
    // counts as success and resolves with null.
    bridge.bind("fails", makeBoundFunction([] { return BridgeError{"boom"}; }));
    bridge.bind("noError", makeBoundFunction([] { return BridgeError{}; }));
    // A pair carries a value and an error: with an empty error the value is the answer, otherwise
    // the error alone is and the value is dropped.
    bridge.bind("pair", makeBoundFunction([] {
                  return std::pair{std::string("v"), BridgeError{}};
                }));
    bridge.bind("pairFails", makeBoundFunction([] {
                  return std::pair{std::string("v"), BridgeError{"bad"}};
                }));
  }
  Bridge bridge;
  int runs = 0;
};

// The expected script settles the page's entry for the call and then clears it. `json` is pasted
// in as it is, so a string must be passed with its quotes and escapes.
std::string resolved(std::int64_t id, std::string_view json) {
  return "window._rpc[" + std::to_string(id) + "].resolve(" + std::string(json) +
         "); window._rpc[" + std::to_string(id) + "] = undefined";
}
std::string rejected(std::int64_t id, std::string_view json) {
  return "window._rpc[" + std::to_string(id) + "].reject(" + std::string(json) + "); window._rpc[" +
         std::to_string(id) + "] = undefined";
}

TEST_F(BridgeTest, AnswersCallsByTheirOutcome) {
  struct Case {
    std::string_view message;
    // nullopt means that no script comes back at all, which differs from a call resolved with
    // null.
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {R"({"id":1,"method":"none","params":[]})", resolved(1, "null")},
      {R"({"id":2,"method":"echo","params":["<b>&\u2028"]})",
       resolved(2, R"("\u003cb\u003e\u0026\u2028")")},
      {R"({"id":3,"method":"echo","params":[null]})", resolved(3, R"("")")},
      {R"({"id":4,"method":"join","params":["a","b"]})", resolved(4, R"("a|b")")},
      {R"({"id":5,"method":"flag","params":[]})", resolved(5, "true")},
      {R"({"id":6,"method":"count","params":[]})", resolved(6, "-42")},
      {R"({"id":7,"method":"fails","params":[]})", rejected(7, R"("boom")")},
      {R"({"id":8,"method":"noError","params":[]})", resolved(8, "null")},
      {R"({"id":9,"method":"pair","params":[]})", resolved(9, R"("v")")},
      {R"({"id":10,"method":"pairFails","params":[]})", rejected(10, R"("bad")")},
      {R"({"id":11,"method":"nobody","params":[1,2]})", resolved(11, "null")},
      {R"({"id":12,"method":"none","params":[{"isTrusted":true}]})",
       rejected(12, R"("function arguments mismatch")")},
      {R"({"id":13,"method":"join","params":["a"]})",
       rejected(13, R"("function arguments mismatch")")},
      {R"({"id":14,"method":"echo","params":[5]})",
       rejected(14, R"("cannot decode argument 1 of echo: expected a string, got a number")")},
      {R"({"ID":15,"Method":"flag","PARAMS":[]})", resolved(15, "true")},
      {R"({"method":"none"})", resolved(0, "null")},
      {"not json", std::nullopt},
      {R"({"id":"1","method":"none","params":[]})", std::nullopt},
      {R"({"id":1.5,"method":"none","params":[]})", std::nullopt},
      {R"({"id":1,"method":7,"params":[]})", std::nullopt},
      {R"({"id":1,"method":"none","params":{}})", std::nullopt},
      {R"([1,"none",[]])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(bridge.handleMessage(c.message), c.answer) << c.message;
}

// Whatever arrives, the answer is one of the usual ones or nothing, nothing crashes,
// and the next call is still answered.
TEST_F(BridgeTest, HostileMessagesGetTheUsualAnswerOrNothing) {
  // Brackets nested 100000 deep would exhaust the stack of a parser that recursed without a limit.
  const std::string deep = std::string(R"({"id":1,"method":"echo","params":)") +
                           std::string(100000, '[') + std::string(100000, ']') + "}";
  struct Case {
    std::string message;
    std::optional<std::string> answer;
  };
  // The nesting cases sit on either side of 64 levels: 2 + 62 is parsed and fails only on the
  // argument's type, 2 + 63 gets no answer. The ids do the same for 64 bits: 9223372036854775808
  // is one above the largest signed value, while its negative is exactly the smallest and is
  // answered.
  const Case cases[] = {
      {deep, std::nullopt},
      {std::string(200000, '['), std::nullopt},
      // The message itself and params are two levels: 62 more is the deepest let through.
      {R"({"id":3,"method":"echo","params":[)" + std::string(63, '[') + std::string(63, ']') + "]}",
       std::nullopt},
      {R"({"id":4,"method":"echo","params":[)" + std::string(62, '[') + std::string(62, ']') + "]}",
       rejected(4, R"("cannot decode argument 1 of echo: expected a string, got an array")")},
      {R"({"id":9223372036854775808,"method":"none","params":[]})", std::nullopt},
      {R"({"id":-9223372036854775808,"method":"none","params":[]})",
       resolved(std::numeric_limits<std::int64_t>::min(), "null")},
      {R"({"id":1e400,"method":"none","params":[]})", std::nullopt},
      {R"({"id":5,"method":"echo","params":["\ud800"]})", std::nullopt},  // a lone surrogate
      {R"({"id":6,"method":"echo","params":["a","b","c"]})",
       rejected(6, R"("function arguments mismatch")")},
      {R"({"id":7,"method":"","params":[]})", resolved(7, "null")},
      {"\xFF\xFE{", std::nullopt},
      {std::string("{\"id\":8,\"method\":\"none\"\0,\"params\":[]}", 33), std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The message is cut to 80 characters on failure, as some of these run to 200000.
    EXPECT_EQ(bridge.handleMessage(c.message), c.answer) << c.message.substr(0, 80);
    // Asked after each message, so a case that left the bridge unable to answer is caught at once.
    EXPECT_EQ(bridge.handleMessage(R"({"id":99,"method":"flag","params":[]})"),
              resolved(99, "true"));
  }
  // A long argument is carried whole, as any other.
  const std::string text(4096, 'x');
  EXPECT_EQ(bridge.handleMessage(R"({"id":2,"method":"echo","params":[")" + text + R"("]})"),
            resolved(2, '"' + text + '"'));
}

// The three refused calls have a wrong type, too few parameters and too many, in that order. The
// last call shows that the counter does move when the arguments fit.
TEST_F(BridgeTest, FunctionsRunOnlyWhenTheirArgumentsDecode) {
  bridge.handleMessage(R"({"id":1,"method":"echo","params":[true]})");
  bridge.handleMessage(R"({"id":2,"method":"echo","params":[]})");
  bridge.handleMessage(R"({"id":3,"method":"none","params":["x"]})");
  EXPECT_EQ(runs, 0);
  bridge.handleMessage(R"({"id":4,"method":"echo","params":["x"]})");
  EXPECT_EQ(runs, 1);
}

TEST_F(BridgeTest, RebindingReplacesTheFunctionAndKeepsItsPlace) {
  // The replacement leaves `runs` alone and answers "new" whatever it is given, so an answer of
  // "x" would mean the old function was still bound.
  bridge.bind("echo", makeBoundFunction([](const std::string&) { return std::string("new"); }));
  EXPECT_EQ(bridge.handleMessage(R"({"id":1,"method":"echo","params":["x"]})"),
            resolved(1, R"("new")"));
  EXPECT_EQ(bridge.names().front(), "none");
  EXPECT_EQ(bridge.names()[1], "echo");
  // Still nine: a second bind that appended instead of replacing would make ten.
  EXPECT_EQ(bridge.names().size(), 9u);
}

TEST(BridgeScripts, ShimIsExactAndBindingsNameTheirGlobal) {
  EXPECT_EQ(kInvokeShimScript, "window.external={invoke:s=>window.chrome.webview.postMessage(s)}");
  const std::string script = bindingScript("get\"Settings");
  // The name is passed as a quoted argument at the end of the script, so its own quote must arrive
  // escaped or it would end the string early.
  EXPECT_TRUE(script.ends_with(R"(})("get\"Settings");)")) << script;
  // The same shape as the fixture's `rejected`, but here the plain message goes in and
  // rejectScript has to quote it.
  EXPECT_EQ(rejectScript(3, "a\"b"),
            R"(window._rpc[3].reject("a\"b"); window._rpc[3] = undefined)");
}

}  // namespace
}  // namespace mivo::host
