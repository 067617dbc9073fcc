#include <gtest/gtest.h>

#include "host/shell_programs.h"
#include "recording_process_starter.h"

namespace mivo::host {
namespace {

TEST(FolderPicker, RunsPowerShellWithTheScriptWritingUtf8) {
  testing::RecordingProcessStarter processes;
  processes.runs.push_back(platform::ProgramRun{"C:\\Users\\Игорь\\Games\\GTA V \r\n", 0});
  EXPECT_EQ(selectFolderWithPowerShell(processes), "C:\\Users\\Игорь\\Games\\GTA V");
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(processes.starts[0].how, "run");
  EXPECT_EQ(processes.starts[0].program, "powershell");
  EXPECT_EQ(processes.starts[0].arguments,
            (std::vector<std::string>{
                "-NoProfile", "-Command",
                "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; "
                "Add-Type -AssemblyName System.Windows.Forms; $f = New-Object "
                "Windows.Forms.FolderBrowserDialog; $f.Description = 'Выберите папку с Grand Theft "
                "Auto V'; if ($f.ShowDialog() -eq 'OK') { [Console]::Write($f.SelectedPath) }"}));
}

TEST(FolderPicker, AnswersEmptyOnCancelFailureOrNonZeroExit) {
  struct Case {
    std::optional<platform::ProgramRun> run;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {platform::ProgramRun{"", 0}, ""},
      {platform::ProgramRun{"D:\\GTA", 1}, ""},
      {platform::ProgramRun{"\t D:\\GTA\xC2\xA0\xE3\x80\x80\n", 0}, "D:\\GTA"},
      {platform::ProgramRun{"D:\\My GTA", 0}, "D:\\My GTA"},
  };
  for (const Case& c : cases) EXPECT_EQ(folderFromPickerRun(c.run), c.expected);
}

TEST(LinkOpener, HandsTheTextUnchangedToTheUrlHandler) {
  testing::RecordingProcessStarter processes;
  openWithUrlHandler(processes, "https://mivo-dm.example/a page?x=\"1\"");
  ASSERT_EQ(processes.starts.size(), 1u);
  EXPECT_EQ(processes.starts[0].how, "path");
  EXPECT_EQ(processes.starts[0].program, "rundll32.exe");
  EXPECT_EQ(processes.starts[0].arguments,
            (std::vector<std::string>{"url.dll,FileProtocolHandler",
                                      "https://mivo-dm.example/a page?x=\"1\""}));
}

TEST(UnicodeTrim, TrimsWhiteSpaceOfEveryKindAndKeepsTheRest) {
  EXPECT_EQ(trimUnicodeSpace(" \t\r\n"), "");
  EXPECT_EQ(trimUnicodeSpace("\xE2\x80\x83x y\xE2\x80\xA9"), "x y");
  EXPECT_EQ(trimUnicodeSpace("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a BOM is no white space
  EXPECT_EQ(trimUnicodeSpace("\xFF "), "\xFF");
}

}  // namespace
}  // namespace mivo::host
