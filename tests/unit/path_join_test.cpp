#include <gtest/gtest.h>

#include "platform/path_join.h"

namespace mivo::platform {
namespace {

struct JoinCase {
  std::initializer_list<std::string_view> elements;
  std::string_view expected;
};

TEST(WindowsPathJoin, JoinsAndCleans) {
  const JoinCase cases[] = {
      {{"C:\\Games\\GTA V", "GTA5.exe"}, "C:\\Games\\GTA V\\GTA5.exe"},
      {{"C:\\Games\\GTA V\\", "GTA5.exe"}, "C:\\Games\\GTA V\\GTA5.exe"},
      {{"C:\\dir\\", "\\\\sub"}, "C:\\dir\\sub"},
      {{"c:/program files/steam", "steamapps", "common", "Grand Theft Auto V"},
       "c:\\program files\\steam\\steamapps\\common\\Grand Theft Auto V"},
      {{"", "GTA5.exe"}, "GTA5.exe"},
      {{"", ""}, ""},
      {{"D:", "Games"}, "D:Games"},
      {{"C:", "\\f"}, "C:\\f"},
      {{"C:\\", ""}, "C:\\"},
      {{"C:\\"}, "C:\\"},
      {{"/"}, "\\"},
      {{"C:\\a\\..\\..\\b"}, "C:\\b"},
      {{"C:\\..\\x"}, "C:\\x"},
      {{"a", "..", ".."}, ".."},
      {{"..\\a\\..", "..\\b"}, "..\\..\\b"},
      {{"a", ".."}, "."},
      {{"a\\.\\b\\\\\\c\\"}, "a\\b\\c"},
      {{"a//b", "./c/"}, "a\\b\\c"},
      {{"\\\\server\\share\\dir\\", "x"}, "\\\\server\\share\\dir\\x"},
      {{"\\\\server\\share"}, "\\\\server\\share"},
      {{"\\\\server\\share\\..\\.."}, "\\\\server\\share\\"},
      {{"//server/share/x"}, "\\\\server\\share\\x"},
      {{"C:\\Игры\\GTA", "GTA5.exe"}, "C:\\Игры\\GTA\\GTA5.exe"},
  };
  for (const JoinCase& c : cases) {
    std::string shown;
    for (std::string_view e : c.elements) shown += "[" + std::string(e) + "]";
    EXPECT_EQ(windowsPathJoin(c.elements), c.expected) << shown;
  }
}

TEST(PosixPathJoin, JoinsAndCleans) {
  const JoinCase cases[] = {
      {{"/opt/launcher", "config.json"}, "/opt/launcher/config.json"},
      {{"/opt/launcher/", "/config.json"}, "/opt/launcher/config.json"},
      {{"", "config.json"}, "config.json"},
      {{"", ""}, ""},
      {{"a/../../b"}, "../b"},
      {{"/../x"}, "/x"},
      {{"/"}, "/"},
      {{"a", ".."}, "."},
      {{"home/игрок/./games/"}, "home/игрок/games"},
  };
  for (const JoinCase& c : cases) {
    std::string shown;
    for (std::string_view e : c.elements) shown += "[" + std::string(e) + "]";
    EXPECT_EQ(posixPathJoin(c.elements), c.expected) << shown;
  }
}

}  // namespace
}  // namespace mivo::platform
