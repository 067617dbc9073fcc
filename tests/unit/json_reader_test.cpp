/*
 * Runs decodeConfig over a table of JSON texts and checks both the resulting config and the error.
 * Every case starts from the same filled config, so a field that the text doesn't set has to keep
 * its starting letter. A member of the wrong type costs only itself, while a text that is
 * malformed or no object changes nothing.
 */
#include <gtest/gtest.h>

#include "settings/config_file.h"

namespace mivo::settings {
namespace {

struct DecodeCase {
  std::string_view name;
  std::string_view text;
  AppConfig expected;  // starting from {"D", "P", "S"}
  JsonDecodeError error;
};

TEST(ConfigJsonReading, AppliesMembersByTheReadingRules) {
  using E = JsonDecodeError;
  // One letter for each field, so a value that lands in the wrong field shows. With gtaPath null
  // and playerName "N" the result is {"D", "N", "S"}.
  const AppConfig start{"D", "P", "S"};
  const DecodeCase cases[] = {
      {"exact keys",
       R"({"gtaPath":"X","playerName":"N","serverIp":"1.2.3.4:5"})",
       {"X", "N", "1.2.3.4:5"},
       E::None},
      {"any letter case",
       R"({"GTAPATH":"X","PlayerName":"N","SERVERip":"I"})",
       {"X", "N", "I"},
       E::None},
      {"later occurrence wins", R"({"gtaPath":"A","GtaPath":"B"})", {"B", "P", "S"}, E::None},
      {"later exact wins", R"({"GtaPath":"B","gtaPath":"A"})", {"A", "P", "S"}, E::None},
      {"empty string applies", R"({"gtaPath":""})", {"", "P", "S"}, E::None},
      {"null leaves field", R"({"gtaPath":null,"playerName":"N"})", {"D", "N", "S"}, E::None},
      {"escapes decoded",
       R"({"gtaPath":"C:\\Games\u0041\n"})",
       {"C:\\GamesA\n", "P", "S"},
       E::None},
      {"unknown keys ignored",
       R"({"x":[1,{"gtaPath":"no"}],"gtaPathX":"no","gtaPath":"X"})",
       {"X", "P", "S"},
       E::None},
      {"number applies rest", R"({"gtaPath":5,"playerName":"N"})", {"D", "N", "S"}, E::WrongType},
      {"bool before good member",
       R"({"playerName":true,"gtaPath":"X"})",
       {"X", "P", "S"},
       E::WrongType},
      {"object and array",
       R"({"gtaPath":{"a":1},"playerName":[],"serverIp":"I"})",
       {"D", "P", "I"},
       E::WrongType},
      {"top-level null", "null", start, E::None},
      {"top-level array", R"([{"gtaPath":"X"}])", start, E::NotAnObject},
      {"top-level string", R"("x")", start, E::NotAnObject},
      {"top-level number", "5", start, E::NotAnObject},
      {"empty text", "", start, E::Malformed},
      {"cut off", R"({"gtaPath":"X","playerName":"N")", start, E::Malformed},
      {"trailing text", R"({"gtaPath":"X"} x)", start, E::Malformed},
      {"byte-order mark", "\xEF\xBB\xBF{\"gtaPath\":\"X\"}", start, E::Malformed},
      {"whitespace around", " \r\n\t{\"gtaPath\":\"X\"} \n", {"X", "P", "S"}, E::None},
  };
  for (const DecodeCase& c : cases) {
    // decodeConfig changes its argument in place, so each case needs a fresh copy.
    AppConfig config = start;
    EXPECT_EQ(decodeConfig(c.text, config), c.error) << c.name;
    // Checked after errors too. The number case reports WrongType and still sets the name to N,
    // while the cut-off text had two good members and must leave all three fields alone.
    EXPECT_EQ(config, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mivo::settings
