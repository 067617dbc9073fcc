/*
 * Checks how the game folder is found when several sources could name it. Each case fills a fresh
 * in-memory file system and registry, runs the detection and compares the folder or the kind of
 * source returned. A source wins only if GTA5.exe exists in its folder; otherwise the search moves
 * on: config file, client registry value, fixed folders, Steam, Rockstar. When none holds the
 * game, a default folder is returned and reported as not holding it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "fake_file_system.h"
#include "fake_registry.h"
#include "platform/windows_game_folders.h"
#include "settings/detection.h"

namespace mivo::settings {
namespace {

using platform::RegistryRoot;
using testing::FakeRegistry;
using testing::FakeWindowsFileSystem;

constexpr std::string_view kLauncherDir = "C:\\RAGEMP";
constexpr const char* kSteamKey = "Software\\Valve\\Steam";
constexpr const char* kRockstarKey = "SOFTWARE\\WOW6432Node\\Rockstar Games\\Grand Theft Auto V";

// Every helper changes one source only, so a case can name a folder without putting the game
// there, or the reverse.
struct World {
  FakeWindowsFileSystem files;
  FakeRegistry registry;
  SettingsEnvironment env{files, registry, "192.0.2.10:22005", "", platform::kWindowsGameFolders};

  // Creates just the executable, which is all that detection looks for in a folder.
  void game(std::string_view folder) {
    files.addFile(platform::windowsPathJoin({folder, "GTA5.exe"}));
  }
  void config(std::string text) { files.addFile("C:\\RAGEMP\\config.json", std::move(text)); }
  // The type can be chosen because it matters: REG_EXPAND_SZ is read with its text left as it
  // stands, while REG_MULTI_SZ counts as no value.
  void clientPath(std::string path, std::string type = "REG_SZ") {
    registry.put(RegistryRoot::CurrentUser, "Software\\RAGE", "gta5_path", std::move(type),
                 std::move(path));
  }
  void steam(std::string path) {
    registry.put(RegistryRoot::CurrentUser, kSteamKey, "SteamPath", "REG_SZ", std::move(path));
  }
  // Lives under LocalMachine, unlike the client and Steam values, which are under CurrentUser.
  void rockstar(std::string path) {
    registry.put(RegistryRoot::LocalMachine, kRockstarKey, "InstallFolder", "REG_SZ",
                 std::move(path));
  }
};

TEST(DetectGtaPath, TakesTheFirstSourceThatHoldsTheGame) {
  struct Case {
    std::string_view name;
    std::function<void(World&)> arrange;
    std::string_view expected;
  };
  // Most rows also place the game with a lower-ranked source, so a wrong order shows up as a
  // different folder and not just as a missing one.
  const Case cases[] = {
      {"nothing anywhere", [](World&) {},
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V"},
      {"file beats registry, own text kept",
       [](World& w) {
         // The path is tidied for the probe only: E:/Mine/GTA/ finds the file in E:\Mine\GTA but
         // is returned as written.
         w.config(R"({"gtaPath":"E:/Mine/GTA/"})");
         w.game("E:\\Mine\\GTA");
         w.clientPath("F:\\GTA");
         w.game("F:\\GTA");
       },
       "E:/Mine/GTA/"},
      {"file with a wrong-typed member is skipped",
       [](World& w) {
         // The path itself is good, yet the number in playerName disqualifies the whole file here.
         // loadConfig is more lenient and keeps the members that did apply.
         w.config(R"({"gtaPath":"E:\\GTA","playerName":7})");
         w.game("E:\\GTA");
         w.clientPath("F:\\GTA");
         w.game("F:\\GTA");
       },
       "F:\\GTA"},
      {"file with a byte-order mark is skipped",
       [](World& w) {
         w.config("\xEF\xBB\xBF{\"gtaPath\":\"E:\\\\GTA\"}");
         w.game("E:\\GTA");
       },
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V"},
      {"file folder without the game",
       [](World& w) {
         w.config(R"({"gtaPath":"E:\\Empty"})");
         w.clientPath("F:\\GTA\\");
         w.game("F:\\GTA");
       },
       "F:\\GTA\\"},
      {"client value unexpanded",
       [](World& w) {
         w.clientPath("%ProgramFiles%\\GTA", "REG_EXPAND_SZ");
         // The folder literally contains the percent signs, so this row passes only if the
         // variable is not expanded.
         w.game("%ProgramFiles%\\GTA");
       },
       "%ProgramFiles%\\GTA"},
      {"client value of another type is missing",
       [](World& w) {
         w.clientPath("F:\\GTA", "REG_MULTI_SZ");
         w.game("F:\\GTA");
         w.game("D:\\Games\\Grand Theft Auto V");
       },
       "D:\\Games\\Grand Theft Auto V"},
      {"fixed folders in table order",
       [](World& w) {
         w.game("C:\\Program Files\\Rockstar Games\\Grand Theft Auto V");
         // Arranged second but earlier in the table, so the table decides and not the order of
         // creation.
         w.game("D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V");
       },
       "D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V"},
      {"fixed folder beats Steam",
       [](World& w) {
         w.steam("G:/steam");
         w.game("G:\\steam\\steamapps\\common\\Grand Theft Auto V");
         w.game("C:\\Games\\Grand Theft Auto V");
       },
       "C:\\Games\\Grand Theft Auto V"},
      {"Steam returns the cleaned join",
       [](World& w) {
         // Steam's value is joined with its library subfolder, so slashes are turned and the
         // trailing one dropped, while the lower case is kept. Folders from the config file,
         // client and Rockstar come back untouched.
         w.steam("c:/program files (x86)/steam2/");
         w.game("c:\\program files (x86)\\steam2\\steamapps\\common\\Grand Theft Auto V");
         w.rockstar("H:\\R");
         w.game("H:\\R");
       },
       "c:\\program files (x86)\\steam2\\steamapps\\common\\Grand Theft Auto V"},
      {"Rockstar last, own text kept",
       [](World& w) {
         w.steam("G:\\Steam");  // a library elsewhere is not Steam's own folder
         w.game("X:\\Library\\steamapps\\common\\Grand Theft Auto V");
         w.rockstar("H:/Rockstar/GTA/");
         w.game("H:\\Rockstar\\GTA");
       },
       "H:/Rockstar/GTA/"},
      {"empty values count as missing",
       [](World& w) {
         w.config(R"({"gtaPath":""})");
         // Puts the game under an empty folder name, so a source that tried its empty value as a
         // folder would seem to succeed.
         w.game("");
         w.clientPath("");
         w.steam("");
         w.rockstar("");
       },
       "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V"},
  };
  for (const Case& c : cases) {
    // A new world for each row, so no file or value carries over.
    World world;
    c.arrange(world);
    EXPECT_EQ(detectGtaPath(world.env, kLauncherDir), c.expected) << c.name;
  }
}

// Every source is filled and none holds the game, so the search runs to its end and the counts are
// its worst case. The three key reads are one each for the client, Steam and Rockstar.
TEST(DetectGtaPath, StaysWithinFourteenProbesAndThreeKeyReads) {
  World world;
  world.config(R"({"gtaPath":"E:\\Nothing"})");
  world.clientPath("F:\\Nothing");
  world.steam("G:\\Steam");
  world.rockstar("H:\\Nothing");
  detectGtaPath(world.env, kLauncherDir);
  int probes = 0;
  // Other files may be examined too, so only paths ending in the executable count; each match adds
  // 1.
  for (const std::string& path : world.files.examined) probes += path.ends_with("\\GTA5.exe");
  EXPECT_EQ(probes, 14);
  EXPECT_EQ(world.registry.reads, 3);
}

// The log names the kind of place that held the game; the last resort is "nowhere".
TEST(DetectGtaPath, NamesTheKindOfPlaceThatHeldTheGame) {
  struct Case {
    std::function<void(World&)> arrange;
    std::optional<std::string> configured;
    GameFolderSource expected;
  };
  // The configured folder is passed in directly, so no config.json is needed. In the second row
  // E:\Empty lacks the game and the client's value takes over.
  const Case cases[] = {
      {[](World& w) { w.game("E:\\GTA"); }, "E:\\GTA", GameFolderSource::ConfigFile},
      {[](World& w) {
         w.game("E:\\GTA");
         w.clientPath("E:\\GTA");
       },
       "E:\\Empty", GameFolderSource::ClientRegistry},
      {[](World& w) { w.game("C:\\Program Files\\Rockstar Games\\Grand Theft Auto V"); },
       std::nullopt, GameFolderSource::FixedFolder},
      {[](World& w) {
         w.steam("G:/Steam");
         w.game("G:\\Steam\\steamapps\\common\\Grand Theft Auto V");
       },
       std::nullopt, GameFolderSource::Steam},
      {[](World& w) {
         w.game("H:\\R");
         w.rockstar("H:\\R");
       },
       std::nullopt, GameFolderSource::Rockstar},
      {[](World&) {}, "E:\\Empty", GameFolderSource::None},
  };
  for (const Case& c : cases) {
    World world;
    c.arrange(world);
    const DetectedGameFolder found = detectGameFolder(world.env, c.configured);
    EXPECT_EQ(found.source, c.expected) << gameFolderSourceName(c.expected);
    // Only None may report that the game is missing; each other source implies that it was found.
    EXPECT_EQ(found.holdsGame(), c.expected != GameFolderSource::None);
  }
  EXPECT_EQ(gameFolderSourceName(GameFolderSource::None), "nowhere");
}

}  // namespace
}  // namespace mivo::settings
