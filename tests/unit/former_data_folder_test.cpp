// A renamed launcher takes over the data folder of the one it replaces: once, the first
// former folder found, never over a folder of its own.
#include <gtest/gtest.h>

#include <set>

#include "host/former_data_folder.h"

namespace mivo::host {
namespace {

// Models the disk as a set of paths and keeps a log of moves, so a test can tell a folder that was
// never touched from one that was moved.
struct Folders {
  std::set<std::string> present;
  bool moves = true;
  std::vector<std::string> moved;
  // Both callbacks capture this object, so it must outlive the returned ports.
  FolderMoves ports() {
    return {[this](const std::string& folder) { return present.contains(folder); },
            [this](const std::string& from, const std::string& to) {
              // A refused move changes neither the set nor the log.
              if (!moves) return false;
              present.erase(from);
              present.insert(to);
              moved.push_back(from + " -> " + to);
              return true;
            }};
  }
};

std::string folderOf(std::string_view shortName) { return "/data/" + std::string(shortName); }

TEST(FormerDataFolder, TheFirstFormerFolderFoundIsMovedOnceAndNeverOverTheLaunchersOwn) {
  // In order of preference: when both exist, the first is taken and the second stays where it is.
  const std::string_view formers[] = {"old-launcher", "older-launcher"};
  struct Case {
    const char* name;
    std::set<std::string> present;
    bool moves;
    std::optional<std::string> taken;
    std::vector<std::string> moved;
  };
  const Case cases[] = {
      {"the former's", {"/data/old-launcher"}, true, "old-launcher",
       {"/data/old-launcher -> /data/new-launcher"}},
      {"the second former's", {"/data/older-launcher"}, true, "older-launcher",
       {"/data/older-launcher -> /data/new-launcher"}},
      {"the first of two", {"/data/old-launcher", "/data/older-launcher"}, true, "old-launcher",
       {"/data/old-launcher -> /data/new-launcher"}},
      {"its own there already", {"/data/new-launcher", "/data/old-launcher"}, true, std::nullopt, {}},
      {"nothing to take", {}, true, std::nullopt, {}},
      {"a move that fails", {"/data/old-launcher"}, false, std::nullopt, {}},
  };
  // Both the returned name and the log are checked. An existing folder of its own and a failed
  // move both give nullopt with no move logged.
  for (const Case& c : cases) {
    Folders folders{c.present, c.moves, {}};
    EXPECT_EQ(takeOverFormerDataFolder(folderOf, "new-launcher", formers, folders.ports()), c.taken)
        << c.name;
    EXPECT_EQ(folders.moved, c.moved) << c.name;
  }
  // No data home (no folder can be named): nothing is touched.
  Folders folders{{"/data/old-launcher"}, true, {}};
  // A former folder does exist here, so only the empty path from the name lookup can stop the
  // move.
  EXPECT_EQ(takeOverFormerDataFolder([](std::string_view) { return std::string(); }, "new-launcher",
                                     formers, folders.ports()),
            std::nullopt);
  EXPECT_TRUE(folders.moved.empty());
}

}  // namespace
}  // namespace mivo::host
