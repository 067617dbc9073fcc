// Finding the game in the player's other Steam libraries and in Epic's installs, with the
// stores' own files as fixtures.
#include <gtest/gtest.h>

#include <functional>

#include "platform/windows_game_folders.h"
#include "fake_file_system.h"
#include "fake_registry.h"
#include "settings/config_file.h"
#include "settings/detection.h"
#include "settings/game_libraries.h"
#include "settings/key_values.h"

namespace mivo::settings {
namespace {

using platform::RegistryRoot;

constexpr const char* kSteam = "C:\\Program Files (x86)\\Steam";
constexpr const char* kLibraryFile =
    "C:\\Program Files (x86)\\Steam\\steamapps\\libraryfolders.vdf";
// Reaches detection through the environment, which is how a test points it at its own manifests.
constexpr const char* kEpic = "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data\\Manifests";
constexpr const char* kDefault =
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Grand Theft Auto V";

// Steam's current layout: a block per library, the apps installed in it by id.
const std::string kThreeLibraries = R"("libraryfolders"
{
	"0"
	{
		"path"		"C:\\Program Files (x86)\\Steam"
		"label"		""
		"contentid"		"8219406823548032107"
		"totalsize"		"0"
		"apps"
		{
			"228980"		"426094545"
		}
	}
	"1"
	{
		"path"		"G:\\Игры\\Steam Library"
		"label"		""
		"apps"
		{
			"1172470"		"80000000000"
		}
	}
	"2"
	{
		"path"		"F:\\SteamLibrary"
		"label"		"Big disk"
		"apps"
		{
			"271590"		"110000000000"
		}
	}
}
)";

const std::string kAppManifest = R"("AppState"
{
	"appid"		"271590"
	"name"		"Grand Theft Auto V"
	"installdir"		"GTAV Legacy"
	"StateFlags"		"4"
}
)";

// Steam's path is registered in every world, so a case only has to add libraryfolders.vdf to bring
// further libraries in.
struct World {
  testing::FakeWindowsFileSystem files;
  testing::FakeRegistry registry;
  SettingsEnvironment env{files, registry, "192.0.2.10:22005", kEpic,
                          platform::kWindowsGameFolders};

  World() {
    registry.put(RegistryRoot::CurrentUser, "Software\\Valve\\Steam", "SteamPath", "REG_SZ",
                 kSteam);
  }
  void game(std::string_view folder) {
    files.addFile(platform::windowsPathJoin({folder, "GTA5.exe"}));
  }
  // The name is passed with its extension because the extension matters: a .txt file in this
  // folder is not read as a manifest.
  void epic(const std::string& name, const std::string& json) {
    files.addFile(std::string(kEpic) + "\\" + name, json);
  }
};

// Builds blocks nested to the given depth, with as many closing braces as opening ones, so only
// the depth can make the parser refuse it. nested(2) gives "libraryfolders" { "k" { "k" "v" }}.
std::string nested(int levels) {
  std::string text = "\"libraryfolders\"\n";
  for (int i = 0; i < levels; ++i) text += "{ \"k\"\n";
  text += "\"v\"";
  for (int i = 0; i < levels; ++i) text += "}";
  return text;
}

TEST(StoreLibraries, FindTheGameWhereverTheStoresPutIt) {
  struct Case {
    std::string_view name;
    std::function<void(World&)> arrange;
    std::string_view expected;
  };
  // Libraries that list the game's app id come before the others, then Epic's manifests follow.
  // Each Steam folder is the library path joined with steamapps\common and the install folder
  // name.
  const Case cases[] = {
      {"the library listing the game, though another library also holds it",
       [](World& w) {
         // G: is block 1 and F: is block 2, yet F: wins because its apps include 271590, the id in
         // the game's manifest.
         w.files.addFile(kLibraryFile, kThreeLibraries);
         w.game("G:\\Игры\\Steam Library\\steamapps\\common\\Grand Theft Auto V");
         w.game("F:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V");
       },
       "F:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V"},
      {"a library that does not list the game, Cyrillic and a space in its path",
       [](World& w) {
         w.files.addFile(kLibraryFile, kThreeLibraries);
         w.game("G:\\Игры\\Steam Library\\steamapps\\common\\Grand Theft Auto V");
       },
       "G:\\Игры\\Steam Library\\steamapps\\common\\Grand Theft Auto V"},
      {"the appmanifest's own installdir, and only that one",
       [](World& w) {
         w.files.addFile(kLibraryFile, kThreeLibraries);
         // The manifest's installdir replaces the usual folder name. Both folders hold the
         // executable, so a fallback to the usual name would show up as the other path.
         w.files.addFile("F:\\SteamLibrary\\steamapps\\appmanifest_271590.acf", kAppManifest);
         w.game("F:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V");
         w.game("F:\\SteamLibrary\\steamapps\\common\\GTAV Legacy");
       },
       "F:\\SteamLibrary\\steamapps\\common\\GTAV Legacy"},
      {"escapes in quoted text; the path cleaned as written otherwise",
       [](World& w) {
         w.files.addFile(kLibraryFile,
                         R"("LibraryFolders" { "0" { "path" "D:/Games\\\"Steam\"\\" } })");
         w.game("D:\\Games\\\"Steam\"\\steamapps\\common\\Grand Theft Auto V");
       },
       "D:\\Games\\\"Steam\"\\steamapps\\common\\Grand Theft Auto V"},
      {"Steam's older layout: numbered paths",
       [](World& w) {
         // Here a numbered key holds the path itself instead of a block. The statistics entry
         // beside it has no number for a key and must not be taken for a library.
         w.files.addFile(kLibraryFile,
                         "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1600000000\"\n"
                         "\t\"1\"\t\t\"E:\\\\SteamLibrary\"\n}\n");
         w.game("E:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V");
       },
       "E:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V"},
      {"an earlier source holding the game still wins",
       [](World& w) {
         w.files.addFile(kLibraryFile, kThreeLibraries);
         w.game("F:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V");
         w.game("C:\\Games\\Grand Theft Auto V");
       },
       "C:\\Games\\Grand Theft Auto V"},
      {"Epic: the manifest holding the game, a broken and a wrong-typed one passed over",
       [](World& w) {
         w.epic("0A.item", R"({"DisplayName":"Fortnite","InstallLocation":"E:\\Epic\\Fortnite"})");
         // The cut-off manifest and the .txt file both name folders that do hold the game, so
         // reading either would change the result. The accepted path is returned as written,
         // slashes included.
         w.epic("1B.item", R"({"InstallLocation":"E:\\Epic\\GTAV")");
         w.epic("2C.item", R"({"InstallLocation":5})");
         w.epic("3D.item", R"({"DisplayName":"GTA V","InstallLocation":"E:/Epic Games/GTAV/"})");
         w.epic("4E.txt", R"({"InstallLocation":"E:\\Other"})");
         w.game("E:\\Epic\\GTAV");
         w.game("E:\\Epic Games\\GTAV");
         w.game("E:\\Other");
       },
       "E:/Epic Games/GTAV/"},
      {"Steam's libraries before Epic",
       [](World& w) {
         w.files.addFile(kLibraryFile, kThreeLibraries);
         w.game("F:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V");
         w.epic("a.item", R"({"InstallLocation":"E:\\Epic\\GTAV"})");
         w.game("E:\\Epic\\GTAV");
       },
       "F:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V"},
      {"nothing holds the game: the default",
       [](World& w) {
         w.files.addFile(kLibraryFile, kThreeLibraries);
         w.epic("a.item", R"({"InstallLocation":"E:\\Epic\\Fortnite"})");
       },
       kDefault},
  };
  for (const Case& c : cases) {
    World world;
    c.arrange(world);
    // No row writes a config.json, so the configured path is absent and the search starts with the
    // later sources.
    const DetectedGameFolder found =
        detectGameFolder(world.env, readConfigFile(world.env, "C:\\RAGEMP").cleanGtaPath());
    EXPECT_EQ(found.path, c.expected) << c.name;
    EXPECT_EQ(found.holdsGame(), c.expected != kDefault) << c.name;
  }
}

// A damaged or hostile library file is passed over: no crash, no hang, the next source.
TEST(StoreLibraries, MalformedLibraryFilesAreSkipped) {
  // Libraries H:\L0 to H:\L64, one more than the limit of 64.
  std::string sixtyFive = "\"libraryfolders\" {";
  for (int i = 0; i < 65; ++i) {
    sixtyFive += "\"" + std::to_string(i) + "\" { \"path\" \"H:\\\\L" + std::to_string(i) + "\" }";
  }
  sixtyFive += "}";
  // The content is valid and the padding is only spaces, so the size alone has to get it refused.
  const std::string tooLarge = kThreeLibraries + std::string(kMaxStoreFileSize, ' ');
  const std::string files[] = {
      R"("libraryfolders" { "2" { "path" "F:\\SteamLibrary" })",      // unbalanced
      R"("libraryfolders" { "2" { "path" "F:\\SteamLibrary } })",     // missing quote
      R"("libraryfolders" { "2" { "path" "F:\\SteamLibrary" } } })",  // a stray brace
      R"("libraryfolders" { "2" { "path" } })",                       // a key without value
      nested(10000),
      tooLarge,
      "",
      "\xFF\xFE garbage",
  };
  for (const std::string& text : files) {
    World world;
    world.files.addFile(kLibraryFile, text);
    // The damaged files mostly name this folder and it does hold the game. Using any part of such
    // a file would return F:, so the Epic result proves it was dropped whole.
    world.game("F:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V");
    world.epic("a.item", R"({"InstallLocation":"E:\\Epic\\GTAV"})");
    world.game("E:\\Epic\\GTAV");
    EXPECT_EQ(detectGtaPath(world.env, "C:\\RAGEMP"), "E:\\Epic\\GTAV") << text.substr(0, 60);
  }
  // Past 64 libraries the rest are not tried.
  World world;
  world.files.addFile(kLibraryFile, sixtyFive);
  // L63 is the 64th library, the last one tried.
  world.game("H:\\L63\\steamapps\\common\\Grand Theft Auto V");
  EXPECT_EQ(steamLibraryGameFolders(world.files, kSteam).size(), kMaxSteamLibraries);
  EXPECT_EQ(detectGtaPath(world.env, "C:\\RAGEMP"),
            "H:\\L63\\steamapps\\common\\Grand Theft Auto V");
  // Also removes the game from L63. With it only in L64, the 65th, the search finds nothing and
  // ends at the default.
  world.files.files.clear();
  world.files.addFile(kLibraryFile, sixtyFive);
  world.game("H:\\L64\\steamapps\\common\\Grand Theft Auto V");
  EXPECT_EQ(detectGtaPath(world.env, "C:\\RAGEMP"), kDefault);
}

TEST(KeyValuesText, ParsesPairsBlocksEscapesAndComments) {
  // Covers quoted and bare words, escapes, a block and both comment positions. A comment runs to
  // the end of its line, so the closing brace has to stand on the next one.
  const auto pairs = parseKeyValues(
      "// a comment\n\"a\" \"x\\\\y\\\"z\" bare word \"blk\" { \"k\" \"v\" // trailing\n }");
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 3u);
  EXPECT_EQ((*pairs)[0].value, "x\\y\"z");
  EXPECT_EQ((*pairs)[1].key, "bare");
  EXPECT_EQ((*pairs)[1].value, "word");
  ASSERT_TRUE((*pairs)[2].isBlock);
  // Asks for "K" where the text has "k": lookup ignores case.
  ASSERT_NE((*pairs)[2].find("K"), nullptr);
  EXPECT_EQ((*pairs)[2].find("K")->value, "v");
  // Nesting one level past the limit fails the whole parse, while one level below it is accepted.
  EXPECT_FALSE(parseKeyValues(nested(static_cast<int>(kMaxKeyValuesNesting) + 1)));
  EXPECT_TRUE(parseKeyValues(nested(static_cast<int>(kMaxKeyValuesNesting) - 1)));
}

}  // namespace
}  // namespace mivo::settings
