// The update manifest against manifests and keys made by the operator's own scripts
// (tests/update/make_vectors.sh), checked with the platform's real signature code:
// OpenSSL natively, Windows' BCrypt under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "update/base64.h"
#include "update/manifest.h"
#ifdef _WIN32
#include "platform/win32/bcrypt_signature.h"
using PlatformVerifier = mivo::platform::win32::BcryptSignatureVerifier;
#else
#include "platform/posix/openssl_signature.h"
using PlatformVerifier = mivo::platform::OpensslSignatureVerifier;
#endif

namespace mivo::update {
namespace {

// A vector file; the folder comes as a Unix path, which Wine reaches through its Z: drive.
std::string vector(const std::string& name) {
  const char* folder = std::getenv("MIVO_UPDATE_VECTORS");
  EXPECT_NE(folder, nullptr) << "MIVO_UPDATE_VECTORS must name the vectors' folder";
  std::string path = std::string(folder ? folder : ".") + "/" + name;
#ifdef _WIN32
  path = "Z:" + path;
#endif
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  return content;
}

constexpr ReleaseVersion kRunning{0, 1, 0};
// The vectors offer Windows files: the Windows launcher's view of them, in both builds.
constexpr std::string_view kWindows = "windows-x64";

TEST(UpdateManifest, OnlyASignedNewerOfferForThisLauncherIsBelieved) {
  const PlatformVerifier verifier;
  const auto key = decodeUpdateKey(vector("key.b64"));
  const auto otherKey = decodeUpdateKey(vector("other-key.b64"));
  ASSERT_TRUE(key && otherKey);
  struct Case {
    const char* file;
    bool withOtherKey;
    const char* refusal;  // "" for an offer
  };
  const Case cases[] = {
      {"valid.json", false, ""},
      {"loopback.json", false, ""},
      {"valid.json", true, "the update manifest's signature does not verify"},
      {"other-signer.json", false, "the update manifest's signature does not verify"},
      {"flipped-text.json", false, "the update manifest's signature does not verify"},
      {"flipped-signature.json", false, "the update manifest's signature does not verify"},
      {"der-signature.json", false, "the update manifest's signature does not verify"},
      {"truncated.json", false, "the update manifest is not a JSON object"},
      {"unsigned.json", false, "the update manifest is not signed"},
      {"other-product.json", false, "the update manifest is for another product"},
      {"equal-version.json", false, "no newer version (offered 0.1.0, running 0.1.0)"},
      {"older-version.json", false, "no newer version (offered 0.0.9, running 0.1.0)"},
      {"malformed-version.json", false, "the update manifest's version is malformed"},
      {"too-large-file.json", false, "the update is too large"},
      {"upper-case-hash.json", false, "the update's SHA-256 is malformed"},
      {"plain-http.json", false, "the update's address is not allowed"},
      {"not-loopback-1.json", false, "the update's address is not allowed"},
      {"not-loopback-2.json", false, "the update's address is not allowed"},
      {"not-loopback-3.json", false, "the update's address is not allowed"},
      {"not-loopback-4.json", false, "the update's address is not allowed"},
      {"not-loopback-5.json", false, "the update's address is not allowed"},
      {"not-loopback-6.json", false, "the update's address is not allowed"},
      {"linux-x64.json", false, "the update manifest is for another platform"},
      {"no-platform.json", false, "the update manifest names no platform"},
  };
  for (const Case& c : cases) {
    const ManifestCheck check = checkManifest(vector(c.file), c.withOtherKey ? *otherKey : *key,
                                              kRunning, kWindows, verifier);
    EXPECT_EQ(check.refusal, c.refusal) << c.file;
    EXPECT_EQ(check.offer.has_value(), *c.refusal == '\0') << c.file;
  }

  const ManifestCheck valid =
      checkManifest(vector("valid.json"), *key, kRunning, kWindows, verifier);
  ASSERT_TRUE(valid.offer);
  EXPECT_EQ(valid.offer->version, (ReleaseVersion{9, 9, 9}));
  EXPECT_EQ(valid.offer->url, "https://updates.mivo-dm.example/launcher/9.9.9/mivo-launcher.exe");
  EXPECT_EQ(valid.offer->size, 1234u);
  EXPECT_EQ(valid.offer->sha256[0], 0x01);
  EXPECT_EQ(valid.offer->sha256[31], 0xef);
  // The same signed document past 64 KiB (JSON allows the trailing spaces) is not read.
  EXPECT_EQ(checkManifest(vector("valid.json") + std::string(kMaxManifestBytes, ' '), *key,
                          kRunning, kWindows, verifier)
                .refusal,
            "the update manifest is too large");
  // A Linux launcher never takes the Windows file, however well signed.
  EXPECT_EQ(checkManifest(vector("valid.json"), *key, kRunning, "linux-x64", verifier).refusal,
            "the update manifest is for another platform");
  // A version newer than the offer's: nothing to offer.
  EXPECT_FALSE(checkManifest(vector("valid.json"), *key, {10, 0, 0}, kWindows, verifier).offer);
}

TEST(UpdateManifest, KeysVersionsAndAddressesAreReadStrictly) {
  EXPECT_FALSE(decodeUpdateKey(""));
  EXPECT_FALSE(decodeUpdateKey(vector("key.b64").substr(4)));
  EXPECT_FALSE(decodeUpdateKey("AAAA"));  // three bytes, not a point
  struct VersionCase {
    const char* text;
    std::optional<ReleaseVersion> expected;
  };
  const VersionCase versions[] = {
      {"1.2.3", ReleaseVersion{1, 2, 3}},
      {"0.10.0", ReleaseVersion{0, 10, 0}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.-2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1234567890.0.0", std::nullopt},
  };
  for (const VersionCase& c : versions)
    EXPECT_EQ(parseReleaseVersion(c.text), c.expected) << c.text;
  EXPECT_LT((ReleaseVersion{0, 9, 9}), (ReleaseVersion{0, 10, 0}));

  struct UrlCase {
    const char* url;
    bool allowed;
  };
  const UrlCase urls[] = {
      {"https://updates.example/launcher/latest.json", true},
      {"https://updates.example:8443/a", true},
      {"http://localhost:8080/latest.json", true},
      {"http://127.0.0.1/latest.json", true},
      {"http://[::1]:9000/latest.json", true},
      {"http://updates.example/latest.json", false},
      {"http://127.0.0.1.evil.example/latest.json", false},
      {"http://127.255.0.9:1/a", true},
      {"http://127.0.0./a", false},
      {"http://127.../a", false},
      {"http://127.0.0.256/a", false},
      {"http://127.0.0.08/a", false},
      {"http://127.0.0.1.2/a", false},
      {"http://0127.0.0.1/a", false},
      {"http://128.0.0.1/a", false},
      {"https://user@updates.example/a", false},
      {"https://updates.example", false},
      {"ftp://updates.example/a", false},
      {"https://updates.example/a b", false},
  };
  for (const UrlCase& c : urls) EXPECT_EQ(isAllowedUpdateUrl(c.url), c.allowed) << c.url;

  const auto bytes = decodeBase64("TWFu");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "Man");
  for (const char* bad : {"TWF", "TW=u", "TWE=x===", "TWF=", "TWE\n", "T*Fu"}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace mivo::update
