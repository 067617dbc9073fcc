#include <gtest/gtest.h>

#include <vector>

#include "platform/registry_data.h"
#include "platform/text_encoding.h"

namespace mivo::platform {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(RegistryStringData, EncodesUtf16LeWithOneTerminator) {
  EXPECT_EQ(encodeRegistryString(""), (Bytes{0, 0}));
  EXPECT_EQ(encodeRegistryString("Ab"), (Bytes{'A', 0, 'b', 0, 0, 0}));
  // Cyrillic И is U+0418; an emoji takes a surrogate pair: 2 * (n + 1) bytes.
  EXPECT_EQ(encodeRegistryString("И"), (Bytes{0x18, 0x04, 0, 0}));
  EXPECT_EQ(encodeRegistryString("\xF0\x9F\x8E\xAE")->size(), 2u * (2 + 1));
  // A NUL inside cannot be stored whole.
  EXPECT_EQ(encodeRegistryString(std::string_view("a\0b", 3)), std::nullopt);
  // An invalid byte is carried as U+FFFD rather than dropped.
  EXPECT_EQ(encodeRegistryString("\xFF"), (Bytes{0xFD, 0xFF, 0, 0}));
}

TEST(RegistryStringData, DecodesUpToFirstNulAndIgnoresOddByte) {
  struct Case {
    Bytes data;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{0, 0}, ""},
      {{'a', 0, 'b', 0, 0, 0}, "ab"},
      {{'a', 0, 'b', 0}, "ab"},             // no terminator
      {{'a', 0, 'b', 0, 'c'}, "ab"},        // odd last byte
      {{'a', 0, 0, 0, 'z', 0, 0, 0}, "a"},  // text after the first NUL is not read
      {{0x18, 0x04, 0x3C, 0xD8, 0xAE, 0xDF}, "И\xF0\x9F\x8E\xAE"},
      {{0x3D, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},  // unpaired surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeRegistryString(c.data.data(), c.data.size()), c.expected)
        << "bytes: " << c.data.size();
  }
}

TEST(TextEncoding, RoundTripsAndReplacesInvalidUtf8) {
  const std::string text = "C:\\Users\\Игорь\\GTA \xE2\x80\xA8 \xF0\x9F\x8E\xAE";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
  // Overlong, surrogate, truncated and out-of-range sequences each become U+FFFD.
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(utf8ToUtf16("a\xD0"), u"a\uFFFD");
  EXPECT_EQ(utf8ToUtf16("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace mivo::platform
