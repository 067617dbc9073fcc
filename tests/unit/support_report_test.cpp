// The support report on real files: what the zip holds (listed and checked by unzip), that
// no kept secret is in it, its ID, and how a crash in the last run is told from the log.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/support_report.h"
#include "platform/posix/posix_file_system.h"

namespace mivo::host {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), got);
  return ::pclose(pipe) == 0 ? out : "(failed) " + out;
}

TEST(SupportReport, HoldsTheLogTheCrashReportsAndTheFactsAndNoSecret) {
  const fs::path root = fs::temp_directory_path() / ("mivo-report-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path data = root / "data";
  const std::string dump = std::string("MDMP\x93\xa7\0\0", 8) + std::string(70000, '\x5a');
  // What a data folder holds after some use: the log and crash reports, and the secrets
  // beside them (as each platform keeps them).
  write(data / "launcher.log", "2026-12-18 10:00:00Z mivo-launcher: start: Launcher 1.0.0\n"
                               "2026-12-18 10:00:05Z mivo-launcher: crash: exception 0xC0000005\n");
  write(data / "launcher.log.1", "2026-12-17 09:00:00Z mivo-launcher: start: Launcher 1.0.0\n");
  write(data / "crashes" / "crash-20261218-100005-4242.dmp", dump);
  write(data / "crashes" / "notes.txt", "not a crash report");
  const std::array<std::pair<const char*, const char*>, 5> secrets = {{
      {"session.json", R"({"token":"tok-7f3a9c-SECRET","username":"Иван"})"},
      {"proxy.json", R"({"proxy":"socks5://127.0.0.1:1080","user":"player","password":"pw-9d2e-SECRET"})"},
      {"last-sign-in.json", R"("ivan.secret@players.example")"},
      {"join-pass.txt", "jp-41c8-SECRET"},
      {"news.json", R"({"feed":null,"seen":[]})"},
  }};
  for (const auto& [name, text] : secrets) write(data / name, text);

  platform::PosixFileSystem files;
  const auto saved = saveSupportReport(files, {data.string(), (data / "crashes").string(),
                                               "Launcher: Launcher 1.0.0\nGame folder: ~/Games/GTA V\n"},
                                       0x1234567890abcdefull, 1797606000);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(std::regex_match(saved->id, std::regex("[a-z]+-[a-z]+-[a-z]+-[1-9][0-9]")));
  EXPECT_EQ(saved->path, (data / ("support-" + saved->id + ".zip")).string());

  // unzip reads it, every entry's CRC checks, and it holds exactly these.
  EXPECT_NE(run("unzip -tq '" + saved->path + "'").find("No errors detected"), std::string::npos);
  EXPECT_EQ(run("unzip -Z1 '" + saved->path + "'"),
            "report.txt\nlauncher.log.1\nlauncher.log\ncrashes/crash-20261218-100005-4242.dmp\n");
  EXPECT_EQ(run("unzip -p '" + saved->path + "' crashes/crash-20261218-100005-4242.dmp"), dump);
  EXPECT_EQ(run("unzip -p '" + saved->path + "' report.txt"),
            "Report " + saved->id + "\nLauncher: Launcher 1.0.0\nGame folder: ~/Games/GTA V\n");
  EXPECT_NE(run("unzip -Zl '" + saved->path + "'").find("26-Dec-18 15:00"), std::string::npos);

  // Stored, not compressed: a secret would show in the bytes as it is.
  const std::string zip = read(saved->path);
  for (const char* secret : {"tok-7f3a9c-SECRET", "pw-9d2e-SECRET", "ivan.secret@players.example", "jp-41c8-SECRET"}) {
    EXPECT_EQ(zip.find(secret), std::string::npos) << secret;
  }
  fs::remove_all(root);
}

TEST(SupportReport, IdsAreThreeWordsAndANumberAndDiffer) {
  EXPECT_EQ(supportReportId(0), "amber-amber-amber-10");
  EXPECT_NE(supportReportId(1), supportReportId(64));
  EXPECT_NE(supportReportId(0), supportReportId(64ull * 64 * 64));  // the number part
}

TEST(SupportReport, ALastRunThatCrashedIsToldFromTheLog) {
  const std::string start = "2026-12-18 10:00:00Z mivo-launcher: start: Launcher 1.0.0; Windows\n";
  const std::string crash = "2026-12-18 10:00:05Z mivo-launcher: crash: exception 0xC0000005\n";
  const std::string other = "2026-12-18 10:00:01Z mivo-launcher: start: proxy system\n";
  struct Case {
    std::string log;
    bool crashed;
  };
  const Case cases[] = {
      {"", false},
      {start, false},
      {start + other + crash, true},
      {crash + start, false},               // the crash was before the last start
      {start + crash + start + other, false},
      {crash, true},                        // the start line went with the previous file
  };
  for (const Case& c : cases) EXPECT_EQ(lastRunCrashed(c.log, "Launcher"), c.crashed) << c.log;
}

TEST(SupportReport, OnlyAMailToSupportWithAPlainSubject) {
  EXPECT_TRUE(isSupportMailLink("mailto:help@fort.example", "help@fort.example"));
  EXPECT_TRUE(isSupportMailLink("mailto:help@fort.example?subject=%D0%9E%20x-y-z-10", "help@fort.example"));
  EXPECT_FALSE(isSupportMailLink("mailto:help@fort.example?subject=a&body=b", "help@fort.example"));
  EXPECT_FALSE(isSupportMailLink("mailto:help@fort.example.evil", "help@fort.example"));
  EXPECT_FALSE(isSupportMailLink("mailto:", ""));
}

}  // namespace
}  // namespace mivo::host
