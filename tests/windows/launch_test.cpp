// Starting programs for real under Wine: playGame, the folder picker and the link opener
// against small fake programs that record how they were started.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "platform/windows_game_folders.h"
#include "host/shell_programs.h"
#include "platform/command_line.h"
#include "launch/play_game.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_process_starter.h"
#include "platform/win32/win32_registry.h"
#include "json/json_writer.h"
#include "win32_test_support.h"

namespace mivo::testing {
namespace {

namespace fs = std::filesystem;
using platform::win32::fromWide;
using platform::win32::toWide;

// One start as the fake program wrote it down. flags and show are the STARTUPINFOW values the
// child itself saw, so they prove what reached the new process and not merely what the starter
// meant to pass.
struct Record {
  std::string program, commandLine, cwd;
  unsigned long flags = 0, show = 0;
};

// Lets Windows do the splitting, so the tests compare against the parser real programs rely on.
// The result is a single allocation holding both the pointers and the strings, so one LocalFree
// releases it all, and the items have to be copied out first.
std::vector<std::string> splitCommandLine(const std::string& line) {
  int count = 0;
  LPWSTR* items = ::CommandLineToArgvW(toWide(line).c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(fromWide(items[i]));
  ::LocalFree(items);
  return out;
}

class LaunchUnderWine : public ::testing::Test {
 protected:
  // The variables are set on the test process itself, because the programs it starts inherit its
  // environment.
  void SetUp() override {
    fakeProgram_ = builtFile("MIVO_FAKE_PROGRAM");
    ASSERT_FALSE(fakeProgram_.empty());
    launcher_ = root_.path() / L"RAGE MP";
    game_ = root_.path() / L"Игры" / L"GTA V";
    fs::create_directories(launcher_);
    fs::create_directories(game_);
    writeFile(game_ / L"GTA5.exe", "");
    record_ = root_.path() / L"record.txt";
    ::SetEnvironmentVariableW(L"MIVO_RECORD_FILE", record_.c_str());
    // A null value deletes the variable. These outlive a test within one process: the link opener
    // test sets a five second sleep, which later fake programs would otherwise inherit.
    for (const wchar_t* name :
         {L"MIVO_FAKE_OUTPUT_HEX", L"MIVO_FAKE_EXIT", L"MIVO_FAKE_SLEEP_MS"}) {
      ::SetEnvironmentVariableW(name, nullptr);
    }
    // Cleared before each test, so that a gta5_path found afterwards can only come from the test
    // that is running.
    deleteKeyTree(HKEY_CURRENT_USER, L"Software\\RAGE");
  }

  // Puts the fake program at the given path, replacing a file already there. A failed ASSERT
  // leaves only this helper, so the calling test carries on after it.
  void install(const fs::path& as) {
    ASSERT_TRUE(::CopyFileW(fakeProgram_.c_str(), as.c_str(), FALSE));
  }
  // The path is quoted as JSON because its backslashes would otherwise be read as escapes.
  void config(const std::string& serverIp, const fs::path& game) {
    writeFile(launcher_ / L"config.json",
              "{\"gtaPath\":" + json::quoteJsonString(fromWide(game.wstring())) +
                  ",\"serverIp\":" + json::quoteJsonString(serverIp) + "}");
  }
  std::string play() { return launch::playGame(env_, processes_, fromWide(launcher_.wstring())); }

  // The records of `count` finished starts (waits for them to be written).
  std::vector<Record> records(std::size_t count) const {
    // On timeout the records found so far are returned, which is why callers assert the size
    // before they index.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      // Each poll parses the whole file afresh, so nothing from a half-written record carries over
      // to the next try.
      std::vector<Record> found;
      Record current;
      const std::string text = fs::exists(record_) ? readFile(record_) : std::string();
      std::size_t at = 0;
      while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without its newline is still being written, so it is left for the next poll.
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Cuts off the key by its length alone; the branches below call it only after checking
        // that the line starts with that key.
        auto value = [&](const char* key) { return line.substr(std::strlen(key)); };
        if (line.rfind("program=", 0) == 0)
          current.program = value("program=");
        else if (line.rfind("commandline=", 0) == 0)
          current.commandLine = value("commandline=");
        else if (line.rfind("cwd=", 0) == 0)
          current.cwd = value("cwd=");
        else if (line.rfind("flags=", 0) == 0)
          current.flags = std::stoul(value("flags="));
        else if (line.rfind("show=", 0) == 0)
          current.show = std::stoul(value("show="));
        else if (line == "end")
          found.push_back(current), current = Record{};
      }
      // A count of 0 returns at once with whatever is there, which suits a check that nothing was
      // started.
      if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  TempFolder root_;
  fs::path launcher_, game_, record_;
  std::wstring fakeProgram_;
  platform::win32::Win32FileSystem files_;
  platform::win32::Win32Registry registry_;
  platform::win32::Win32ProcessStarter processes_;
  // Built from files_ and registry_, so it must stay declared after them: members are initialised
  // in declaration order. The address is the default that a launch falls back to when the config
  // names no server.
  settings::SettingsEnvironment env_{files_, registry_, "192.0.2.10:22005", "",
                                     platform::kWindowsGameFolders};
};

TEST_F(LaunchUnderWine, StartsTheClientHiddenWithTheAddressAsItsOnlyArgument) {
  install(launcher_ / L"ragemp_v.exe");
  install(launcher_ / L"EACLauncher.exe");
  struct Case {
    std::string serverIp;
    std::string passed;
  };
  // The second address has a space and so tests the quoting; the third is empty and must be
  // replaced by the default held in env_.
  const Case cases[] = {{"192.0.2.7:22005", "192.0.2.7:22005"},
                        {"my host:22005", "my host:22005"},
                        {"", "192.0.2.10:22005"}};
  std::size_t expected = 0;
  for (const Case& c : cases) {
    config(c.serverIp, game_);
    EXPECT_EQ(play(), "ok");
    // The fake program appends to one file throughout the test, so the three rounds wait for 1, 2
    // and 3 records, and the newest is the last one.
    const auto found = records(++expected);
    ASSERT_EQ(found.size(), expected);
    const Record& run = found.back();
    const std::string client = fromWide((launcher_ / L"ragemp_v.exe").wstring());
    EXPECT_EQ(run.program, client);
    EXPECT_EQ(run.commandLine, "\"" + client + "\" " + platform::quoteWindowsArgument(c.passed));
    EXPECT_EQ(splitCommandLine(run.commandLine), (std::vector<std::string>{client, c.passed}));
    EXPECT_EQ(run.cwd, fromWide(launcher_.wstring()));
    // Only these two bits are compared, so other startup flags may be set freely. The show value
    // below counts for Windows only when STARTF_USESHOWWINDOW is set.
    EXPECT_EQ(run.flags & (STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES),
              static_cast<unsigned long>(STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES));
    EXPECT_EQ(run.show, static_cast<unsigned long>(SW_HIDE));
  }
}

TEST_F(LaunchUnderWine, FallsBackToEacLauncherWithItsPathAsTheWholeCommandLine) {
  config("192.0.2.7:22005", game_);
  install(launcher_ / L"EACLauncher.exe");
  // The file exists but cannot be run, so the fallback has to follow from the failed start and not
  // from a missing file.
  writeFile(launcher_ / L"ragemp_v.exe", "not a program");  // present, but Windows refuses it
  EXPECT_EQ(play(), "ok");
  const auto found = records(1);
  ASSERT_EQ(found.size(), 1u);
  const std::string fallback = fromWide((launcher_ / L"EACLauncher.exe").wstring());
  EXPECT_EQ(found[0].program, fallback);
  // The server address from the config does not appear here: the fallback gets its own quoted path
  // and nothing else.
  EXPECT_EQ(found[0].commandLine, "\"" + fallback + "\"");
}

TEST_F(LaunchUnderWine, AnswersWhyNothingStartedAndStartsEveryTime) {
  config("192.0.2.7:22005", game_);
  // Neither program has been installed yet, so the game is found but there is nothing to start.
  EXPECT_EQ(play(), "launch_failed");

  install(launcher_ / L"ragemp_v.exe");
  // This folder is never created. The registry must nevertheless hold its path afterwards, so
  // playGame writes the values even when it answers gta_not_found.
  config("192.0.2.7:22005", root_.path() / L"NoGame");
  EXPECT_EQ(play(), "gta_not_found");
  const auto gta = rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"gta5_path");
  ASSERT_TRUE(gta);
  EXPECT_EQ(gta->data, utf16Bytes((root_.path() / L"NoGame").wstring(), true));
  EXPECT_TRUE(rawValue(HKEY_CURRENT_USER, L"Software\\RAGE", L"gta5_gen9"));

  config("192.0.2.7:22005", game_);
  // Two calls in a row must give two processes; the failed attempts above left no records, so
  // exactly two are expected.
  EXPECT_EQ(play(), "ok");
  EXPECT_EQ(play(), "ok");
  EXPECT_EQ(records(2).size(), 2u);
}

TEST(WindowsCommandLine, SurvivesCommandLineToArgvW) {
  // The first item must be a plain path, since CommandLineToArgvW reads the program name by
  // simpler rules without backslash escapes. The others are the awkward cases: an empty item
  // survives only as a pair of quotes, two backslashes before a quote must become five, and the
  // final backslash of "trailing space\" must be doubled or it would escape the closing quote.
  const std::vector<std::string> items = {"C:\\Program Files\\RAGE MP\\ragemp_v.exe",
                                          "",
                                          "plain",
                                          "two words",
                                          "tab\there",
                                          "quote\"inside",
                                          "back\\\\\"slashes",
                                          "trailing\\",
                                          "trailing space\\",
                                          "\\\\server\\share x\\\\",
                                          "Игрок \"№1\""};
  EXPECT_EQ(splitCommandLine(platform::windowsCommandLine(items)), items);
}

TEST_F(LaunchUnderWine, LinkOpenerUsesPathOnlyAndNeverWaits) {
  const fs::path current = root_.path() / L"current";
  const fs::path tools = root_.path() / L"tools";
  fs::create_directories(current);
  fs::create_directories(tools);
  install(current / L"rundll32.exe");  // planted programs in the current directory
  fs::create_directories(current / L"bin");
  install(current / L"bin" / L"rundll32.exe");
  ::SetCurrentDirectoryW(current.c_str());
  // Relative entries would reach them: ".", a folder name, a drive-relative folder.
  const std::wstring drive = current.wstring().substr(0, 2);
  ::SetEnvironmentVariableW(
      L"PATH", (L".;bin;;" + drive + L"bin;" + (root_.path() / L"empty").wstring()).c_str());
  // With drive C: the third kind of entry reads "C:bin", which Windows resolves against the
  // current folder of that drive, and so reaches the planted copy in bin. No entry is an absolute
  // folder holding the program, so nothing may start.
  host::openWithUrlHandler(processes_, "https://mivo-dm.example/");
  // A start that should not happen cannot be waited for, so a stray program gets half a second to
  // leave its record.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(records(0).empty());

  install(tools / L"rundll32.exe");
  ::SetEnvironmentVariableW(L"PATH", tools.c_str());
  ::SetEnvironmentVariableW(L"MIVO_FAKE_SLEEP_MS", L"5000");
  // The fake program now stays alive for five seconds, so returning in under three shows that the
  // opener did not wait for it to exit.
  const auto started = std::chrono::steady_clock::now();
  host::openWithUrlHandler(processes_, "https://mivo-dm.example/a page");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // The record is written before the sleep, so it can be read while the program is still running.
  const auto found = records(1);
  ASSERT_EQ(found.size(), 1u);
  // The program is the full path found through PATH, while the command line keeps the bare name;
  // the URL's space makes the quotes necessary.
  EXPECT_EQ(found[0].program, fromWide((tools / L"rundll32.exe").wstring()));
  EXPECT_EQ(found[0].commandLine,
            "rundll32.exe url.dll,FileProtocolHandler \"https://mivo-dm.example/a page\"");
}

}  // namespace
}  // namespace mivo::testing
