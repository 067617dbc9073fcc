// The launcher executable's resources, as Explorer and Windows read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher_profile.h"
#include "platform/win32/wide_text.h"
#include "win32_test_support.h"

namespace mivo::testing {
namespace {

// The images of an .ico file in its order: ICONDIR (6 bytes), then 16-byte entries whose
// last eight bytes are each image's size and offset.
std::vector<std::string> iconImages(const std::string& ico) {
  // Reads a little-endian number from its last byte down: the bytes 34 12 give 0x12, then 0x1234.
  // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended into the
  // result.
  const auto number = [&](std::size_t at, std::size_t bytes) {
    unsigned value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(ico[at + i]);
    return value;
  };
  std::vector<std::string> images;
  // Too short for a header gives no images, which the caller's size check reports.
  if (ico.size() < 6) return images;
  // Stops at the stated count or at the last entry that fits whole in the file; six images need 6
  // + 16 * 6 = 102 bytes of directory.
  for (unsigned i = 0; i < number(4, 2) && 6 + 16 * (i + 1) <= ico.size(); ++i) {
    const std::size_t entry = 6 + 16 * i;
    // The offset comes after the size in the entry but goes first into substr, which throws if the
    // offset lies beyond the end of the file.
    images.push_back(ico.substr(number(entry + 12, 4), number(entry + 8, 4)));
  }
  return images;
}

// The profile's icon, image for image (the build renders a profile's own drawing).
TEST(LauncherExecutable, CarriesIconGroupOneWithSixPngImages) {
  const std::vector<std::string> expected = iconImages(readFile(launcherProfile().iconFile));
  // Together with the count check further down, this keeps expected[i] within range.
  ASSERT_EQ(expected.size(), 6u);
  const std::wstring path = builtFile("MIVO_LAUNCHER_EXE");
  ASSERT_FALSE(path.empty());
  // Loaded as data only: the launcher's code does not run and its imports are not resolved.
  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  HRSRC group = ::FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(1), 1033);
  ASSERT_NE(group, nullptr);
  const auto* data =
      static_cast<const unsigned char*>(::LockResource(::LoadResource(module, group)));
  ASSERT_NE(data, nullptr);
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries (width, height, ..., id).
  const unsigned count = data[4] | (data[5] << 8);
  ASSERT_EQ(count, 6u);
  std::vector<unsigned> sizes;
  for (unsigned i = 0; i < count; ++i) {
    // Entries are 14 bytes here and not 16, because a two-byte resource id replaces the file's
    // four-byte offset. The third entry thus starts at 6 + 28 = 34.
    const unsigned char* entry = data + 6 + 14 * i;
    // The width is a single byte, which cannot hold 256, so the format stores 0 for it.
    sizes.push_back(entry[0] == 0 ? 256u : entry[0]);
    const unsigned bits = entry[6] | (entry[7] << 8);
    EXPECT_EQ(bits, 32u);
    const unsigned id = entry[12] | (entry[13] << 8);
    HRSRC image = ::FindResourceExW(module, RT_ICON, MAKEINTRESOURCEW(id), 1033);
    ASSERT_NE(image, nullptr);
    const auto* bytes =
        static_cast<const unsigned char*>(::LockResource(::LoadResource(module, image)));
    // The PNG signature starts with a non-text byte, so the letters are read from the second one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 1, 3), "PNG") << "image " << id;
    // The explicit length matters: image data contains zero bytes and has no terminator. Images
    // are compared by position, so the order must match the .ico file too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), ::SizeofResource(module, image)),
              expected[i])
        << "image " << id << " is not the profile's icon";
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 32, 48, 64, 128, 256}));
  ::FreeLibrary(module);
}

TEST(LauncherExecutable, CarriesItsVersionAndADpiAwareManifest) {
  const std::wstring path = builtFile("MIVO_LAUNCHER_EXE");
  ASSERT_FALSE(path.empty());
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  // VerQueryValueW returns a pointer into block, so the value is copied out. A missing name gives
  // an empty string, which then fails the comparison.
  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // 040904B0 joins the language 0409, which is the 1033 used for the icons above, with the code
    // page 04B0.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
      return std::wstring();
    }
    return std::wstring(value);
  };
  const LauncherProfile profile = launcherProfile();
  EXPECT_EQ(text(L"ProductName"), profile.product);
  EXPECT_EQ(text(L"FileDescription"), profile.product);
  EXPECT_EQ(text(L"ProductVersion"), platform::win32::toWide(MIVO_PROJECT_VERSION));
  EXPECT_EQ(text(L"OriginalFilename"), profile.shortName + L".exe");

  HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for an executable's own manifest.
  HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  // A resource is not null-terminated, so its size has to bound the string.
  const std::string xml(static_cast<const char*>(::LockResource(::LoadResource(module, manifest))),
                        ::SizeofResource(module, manifest));
  // Matching from the closing bracket of the opening tag ignores any attributes that tag carries.
  EXPECT_NE(xml.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
  EXPECT_NE(xml.find(">true</dpiAware>"), std::string::npos);
  EXPECT_NE(xml.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
  ::FreeLibrary(module);
}

}  // namespace
}  // namespace mivo::testing
