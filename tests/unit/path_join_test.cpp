/*
 * Checks the lexical joining and cleaning of paths under Windows and POSIX rules, with plain
 * strings and no file system access. Tables of elements and expected results drive both joins. A
 * separate test feeds the Windows cleaner its own output, to show that one pass is enough and that
 * no drive prefix appears or disappears.
 */
#include <gtest/gtest.h>

#include "platform/path_join.h"

namespace mivo::platform {
namespace {

struct JoinCase {
  // An initializer_list does not own its elements. They live as long as the case array initialized
  // with them, so a JoinCase should not be copied out of its test.
  std::initializer_list<std::string_view> elements;
  std::string_view expected;
};

TEST(WindowsPathJoin, JoinsAndCleans) {
  // "D:" joined with "Games" stays "D:Games", since a separator would turn a drive-relative path
  // into one from the root. A ".." stops at a root or share, but is kept at the front of a
  // relative path. Empty elements add nothing, while a path that cancels itself out, such as "a"
  // with "..", becomes ".".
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
      // A ".." never turns a later "X:" element into the volume.
      {{"a\\..\\C:\\Windows"}, ".\\C:\\Windows"},
      {{"a/../C:"}, ".\\C:"},
      {{"a", "..", "D:x"}, ".\\D:x"},
      {{".\\C:\\Windows"}, ".\\C:\\Windows"},
      {{"C:a\\..\\D:x"}, "C:D:x"},
  };
  for (const JoinCase& c : cases) {
    std::string shown;
    // Brackets make empty elements and the borders between elements visible in a failure message.
    for (std::string_view e : c.elements) shown += "[" + std::string(e) + "]";
    EXPECT_EQ(windowsPathJoin(c.elements), c.expected) << shown;
  }
}

TEST(WindowsCleanPath, CleaningACleanedPathChangesNothing) {
  const std::string_view paths[] = {"a\\..\\C:\\Windows",
                                    "a/../C:",
                                    "C:",
                                    "C:.",
                                    "..\\..\\x",
                                    "\\\\server\\share\\..",
                                    "C:a\\..\\D:x",
                                    "\\a\\..\\C:",
                                    ".\\.\\C:",
                                    "x\\..\\\\\\server\\share",
                                    "Игры\\..\\Z:\\"};
  for (std::string_view path : paths) {
    const std::string once = windowsCleanPath(path);
    EXPECT_EQ(windowsCleanPath(once), once) << path;
    // A colon in second place marks a drive, so it must be there after cleaning exactly when it
    // was before. For "a/../C:" the result ".\C:" keeps it out of that place. The size checks
    // guard the index on short strings.
    EXPECT_EQ(once.size() >= 2 && once[1] == ':', path.size() >= 2 && path[1] == ':') << path;
  }
}

TEST(PosixPathJoin, JoinsAndCleans) {
  // A later element with a leading slash is still placed below the first one and does not replace
  // it.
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
