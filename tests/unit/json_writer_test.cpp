#include <gtest/gtest.h>

#include "json/json_writer.h"
#include "settings/settings_json.h"

namespace mivo::settings {
namespace {

using json::quoteJsonString;

TEST(JsonStringWriting, EscapesByTheLaunchersRules) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {R"(C:\Games\"GTA")", R"("C:\\Games\\\"GTA\"")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"Игрок \xF0\x9F\x8E\xAE", "\"Игрок \xF0\x9F\x8E\xAE\""},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xD0", R"("\ufffd")"},                      // cut-off sequence
      {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong form: each byte replaced
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(quoteJsonString(c.text), c.expected) << c.text;
}

TEST(ConfigFileWriting, HasTheExactIndentedForm) {
  // The path's trailing backslash has to come out doubled, or it would escape the closing quote.
  // The empty address is still written, and no newline follows the last brace.
  const AppConfig config{"C:\\Games\\GTA V\\", "Иван <&>", ""};
  EXPECT_EQ(encodeConfigFile(config),
            "{\n"
            "  \"gtaPath\": \"C:\\\\Games\\\\GTA V\\\\\",\n"
            "  \"playerName\": \"Иван \\u003c\\u0026\\u003e\",\n"
            "  \"serverIp\": \"\"\n"
            "}");
}

// isValid sorts between gtaPath and playerName, so the flag stands inside the settings instead of
// after them.
TEST(SettingsAnswer, IsCompactWithKeysInByteOrder) {
  const AppConfig config{"D:\\GTA", "P&", "192.0.2.1:22005"};
  EXPECT_EQ(
      encodeSettingsAnswer(config, true),
      R"({"gtaPath":"D:\\GTA","isValid":true,"playerName":"P\u0026","serverIp":"192.0.2.1:22005"})");
  EXPECT_EQ(encodeSettingsAnswer(AppConfig{}, false),
            R"({"gtaPath":"","isValid":false,"playerName":"","serverIp":""})");
}

}  // namespace
}  // namespace mivo::settings
