#include <gtest/gtest.h>

#include "host/shell_programs.h"
#include "recording_process_starter.h"

namespace mivo::host {
namespace {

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

}  // namespace
}  // namespace mivo::host
