#include <gtest/gtest.h>

#include <set>

#include "platform/command_line.h"
#include "platform/path_lookup.h"

namespace mivo::platform {
namespace {

TEST(WindowsQuoting, QuotesOnlyWhatCommandLineToArgvWNeeds) {
  struct Case {
    std::string_view item;
    std::string_view expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"192.0.2.10:22005", "192.0.2.10:22005"},
      {R"(C:\RAGEMP\ragemp_v.exe)", R"(C:\RAGEMP\ragemp_v.exe)"},
      {R"(C:\Games\RAGE MP\ragemp_v.exe)", R"("C:\Games\RAGE MP\ragemp_v.exe")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\"b)", R"(a\\\\\"b)"},
      {R"(C:\dir\)", R"(C:\dir\)"},           // no space: trailing backslash kept as is
      {R"(C:\my dir\)", R"("C:\my dir\\")"},  // doubled before the closing quote
      {R"(C:\my dir\\)", R"("C:\my dir\\\\")"},
      {R"(\\server\share x)", R"("\\server\share x")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteWindowsArgument(c.item), c.expected) << c.item;
  EXPECT_EQ(windowsCommandLine({R"(C:\Program Files\ragemp_v.exe)", "host name:22005"}),
            R"("C:\Program Files\ragemp_v.exe" "host name:22005")");
}

TEST(WindowsPathLookup, SearchesPathInOrderWithPathExtForBareNames) {
  const std::set<std::string> files = {
      R"(C:\Windows\System32\rundll32.exe)",
      R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)",
      R"(D:\Tools\powershell.cmd)",
      R"(D:\Tools\rundll32.exe)",
      R"(.\rundll32.exe)",
      R"(rundll32.exe)",
      R"(bin\rundll32.exe)",
      R"(C:tools\rundll32.exe)",
      R"(C:rundll32.exe)",
      R"(\\server\tools\rundll32.exe)",
      R"(\x\rundll32.exe)"};
  const FileTest isFile = [&](const std::string& path) { return files.count(path) > 0; };
  struct Case {
    std::string_view name;
    std::string_view path;
    std::string_view pathExt;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"rundll32.exe", R"(C:\Windows\System32;D:\Tools)", ".COM;.EXE",
       R"(C:\Windows\System32\rundll32.exe)"},
      {"rundll32.exe", R"(D:\Tools;C:\Windows\System32)", ".COM;.EXE", R"(D:\Tools\rundll32.exe)"},
      {"powershell", R"(C:\Windows\System32\WindowsPowerShell\v1.0;D:\Tools)", ".COM;.EXE;.CMD",
       R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)"},
      {"powershell", R"(D:\Tools;C:\Windows\System32\WindowsPowerShell\v1.0\)", ".COM;.EXE;.CMD",
       R"(D:\Tools\powershell.cmd)"},
      {"powershell", R"(D:\Tools)", "", R"(D:\Tools\powershell.cmd)"},  // default PATHEXT
      {"powershell", R"("C:\Windows\System32\WindowsPowerShell\v1.0";)", ".EXE",
       R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)"},
      // Never the current directory, through no relative entry of PATH's: empty, ".",
      // a relative folder or a drive-relative one.
      {"rundll32.exe", ";;", ".EXE", std::nullopt},
      {"rundll32.exe", ".;bin;C:tools;C:", ".EXE", std::nullopt},
      {"rundll32", R"(.;D:\Tools)", ".EXE", R"(D:\Tools\rundll32.exe)"},
      {"rundll32.exe", R"(bin;\\server\tools)", ".EXE", R"(\\server\tools\rundll32.exe)"},
      {"rundll32.exe", R"(E:\Nothing)", ".EXE", std::nullopt},
      // Mixed separators that only look like a share: cleaned, "\/x" is "\x", a folder on
      // the current drive.
      {"rundll32.exe", R"(\/x;/\x;\\\x)", ".EXE", std::nullopt},
      {"", R"(D:\Tools)", ".EXE", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findOnWindowsPath(c.name, c.path, c.pathExt, isFile), c.expected)
        << c.name << " in " << c.path;
  }
}

TEST(PosixPathLookup, SkipsEmptyEntriesAndTakesTheFirstHit) {
  const std::set<std::string> executables = {"/usr/local/bin/xdg-open", "/usr/bin/xdg-open",
                                             "xdg-open", "./xdg-open", "bin/xdg-open"};
  const FileTest isExecutable = [&](const std::string& path) {
    return executables.count(path) > 0;
  };
  EXPECT_EQ(findOnPosixPath("xdg-open", "/opt/none:/usr/local/bin:/usr/bin", isExecutable),
            "/usr/local/bin/xdg-open");
  EXPECT_EQ(findOnPosixPath("xdg-open", "::/opt/none:", isExecutable), std::nullopt);
  // Relative entries name the current directory: never searched.
  EXPECT_EQ(findOnPosixPath("xdg-open", ".:bin:./", isExecutable), std::nullopt);
  EXPECT_EQ(findOnPosixPath("xdg-open", "bin:/usr/bin", isExecutable), "/usr/bin/xdg-open");
}

}  // namespace
}  // namespace mivo::platform
