// The registry adapter and the client's registry values against Wine's real registry.
// Every run has a fresh prefix, so the tests may use HKEY_CURRENT_USER\Software\RAGE.
#include <gtest/gtest.h>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_registry.h"
#include "settings/rage_registry.h"
#include "win32_test_support.h"

namespace mivo::platform::win32 {
namespace {

using testing::RawValue;
using testing::rawValue;
using testing::setRawValue;
using testing::utf16Bytes;
using Bytes = std::vector<unsigned char>;

const std::wstring kRage = L"Software\\RAGE";
// Kept apart from the client's key, so the read cases neither see nor disturb the values that the
// sync tests clear and write.
const std::wstring kProbeKey = L"Software\\MivoTest\\Read";

// Values are planted as raw bytes with setRawValue, because malformed data such as an odd length
// or a missing terminator could not be produced through a string interface.
TEST(Win32RegistryRead, AcceptsOnlyStringTypesAndReadsThemWhole) {
  struct Case {
    const wchar_t* name;
    DWORD type;
    Bytes data;
    std::optional<std::string> expected;
  };
  const std::wstring longText(200, L'x');  // far past the first 64-byte buffer
  // Expandable strings come back unexpanded. The odd case has five bytes, two whole UTF-16 units
  // and half of a third, and the half is dropped to give "ab". Text ends at the first inner NUL,
  // and a value without data is an empty string, not a missing one. The multi case passes its
  // length of 4 because the literal holds NULs of its own.
  const Case cases[] = {
      {L"plain", REG_SZ, utf16Bytes(L"C:\\Games\\GTA V\\", true), "C:\\Games\\GTA V\\"},
      {L"expand", REG_EXPAND_SZ, utf16Bytes(L"%ProgramFiles%\\GTA", true), "%ProgramFiles%\\GTA"},
      {L"long", REG_SZ, utf16Bytes(longText, true), std::string(200, 'x')},
      {L"cyrillic", REG_SZ, utf16Bytes(L"Игрок", true), "Игрок"},
      {L"odd", REG_SZ, Bytes{'a', 0, 'b', 0, 'c'}, "ab"},
      {L"unterminated", REG_SZ, utf16Bytes(L"abc", false), "abc"},
      {L"inner nul", REG_SZ, Bytes{'a', 0, 0, 0, 'b', 0, 0, 0}, "a"},
      {L"empty", REG_SZ, Bytes{}, ""},
      {L"dword", REG_DWORD, Bytes{1, 0, 0, 0}, std::nullopt},
      {L"multi", REG_MULTI_SZ, utf16Bytes(std::wstring(L"a\0b\0", 4), true), std::nullopt},
      {L"binary", REG_BINARY, utf16Bytes(L"abc", true), std::nullopt},
  };
  Win32Registry registry;
  for (const Case& c : cases) {
    setRawValue(HKEY_CURRENT_USER, kProbeKey, c.name, c.type, c.data);
    EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\MivoTest\\Read",
                                  fromWide(c.name)),
              c.expected)
        << fromWide(c.name);
  }
  // A missing value and, below, a missing key both give nullopt, which keeps them distinct from
  // the stored empty string above.
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\MivoTest\\Read", "none"),
            std::nullopt);
  EXPECT_EQ(registry.readString(RegistryRoot::CurrentUser, "Software\\MivoTest\\None", "plain"),
            std::nullopt);
}

// The sync writes through the adapter, while the checks read back with rawValue, so a mistake in
// the adapter's own reading cannot hide one in its writing.
class RageRegistrySync : public ::testing::Test {
 protected:
  // Starting without the key makes the first sync create it and keeps values of an earlier test
  // out of the next one.
  void SetUp() override { testing::deleteKeyTree(HKEY_CURRENT_USER, kRage); }
  std::optional<RawValue> rage(const wchar_t* name) const {
    return rawValue(HKEY_CURRENT_USER, kRage, name);
  }
  // A missing value ends just this helper, not the calling test, which goes on to its next check.
  // The bytes are compared whole: "Иван" must be stored as 2 * (4 + 1) = 10 bytes.
  void expectString(const wchar_t* name, const std::wstring& text) const {
    const auto value = rage(name);
    ASSERT_TRUE(value) << fromWide(name);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << fromWide(name);
    EXPECT_EQ(value->data, utf16Bytes(text, true)) << fromWide(name);  // 2 * (n + 1) bytes
  }
  Win32Registry registry;
};

TEST_F(RageRegistrySync, CreatesTheKeyWithFourValuesOfExactTypesAndSizes) {
  settings::syncRageRegistry(registry, "D:\\Игры\\GTA V\\", "C:\\RAGE MP", "Иван");
  expectString(L"gta5_path", L"D:\\Игры\\GTA V\\");
  expectString(L"ragemp_path", L"C:\\RAGE MP");
  expectString(L"player_name", L"Иван");
  const auto gen9 = rage(L"gta5_gen9");
  ASSERT_TRUE(gen9);
  EXPECT_EQ(gen9->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(gen9->data, (Bytes{0, 0, 0, 0}));
}

// Values that already exist with another type must change type as well as data, and a value the
// sync does not know must survive. An empty player name becomes "Player", while an empty game path
// is stored as empty.
TEST_F(RageRegistrySync, EmptyTextsAndReplacedTypes) {
  setRawValue(HKEY_CURRENT_USER, kRage, L"gta5_gen9", REG_SZ, utf16Bytes(L"1", true));
  setRawValue(HKEY_CURRENT_USER, kRage, L"player_name", REG_EXPAND_SZ, utf16Bytes(L"%X%", true));
  setRawValue(HKEY_CURRENT_USER, kRage, L"other", REG_SZ, utf16Bytes(L"kept", true));
  settings::syncRageRegistry(registry, "", "C:\\RAGEMP", "");
  EXPECT_EQ(rage(L"gta5_path")->data, (Bytes{0, 0}));  // the terminator alone
  expectString(L"player_name", L"Player");
  EXPECT_EQ(rage(L"gta5_gen9")->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(rage(L"gta5_gen9")->data, (Bytes{0, 0, 0, 0}));
  expectString(L"other", L"kept");

  // A stored 1 is put back to 0 even when the type is already right. The name of three spaces
  // shows that the default replaces just an empty name: blanks are not trimmed.
  setRawValue(HKEY_CURRENT_USER, kRage, L"gta5_gen9", REG_DWORD, Bytes{1, 0, 0, 0});
  settings::syncRageRegistry(registry, "", "C:\\RAGEMP", "   ");
  EXPECT_EQ(rage(L"gta5_gen9")->data, (Bytes{0, 0, 0, 0}));
  expectString(L"player_name", L"   ");
}

TEST_F(RageRegistrySync, ANameWithNulKeepsTheOldNameOnly) {
  settings::syncRageRegistry(registry, "E:\\Old", "C:\\Old", "Old");
  // The length is given because the text holds a NUL: 3 + 1 + 4 = 8 characters. Without it the
  // view would stop at "Bad", a valid name. The two paths must still be updated although the name
  // is refused.
  settings::syncRageRegistry(registry, "E:\\New", "C:\\New", std::string_view("Bad\0Name", 8));
  expectString(L"gta5_path", L"E:\\New");
  expectString(L"ragemp_path", L"C:\\New");
  expectString(L"player_name", L"Old");
}

}  // namespace
}  // namespace mivo::platform::win32
