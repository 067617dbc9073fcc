// The update manifest against manifests and keys made by the operator's own scripts
// (tests/update/make_vectors.sh), checked with the platform's real signature code:
// OpenSSL natively, Windows' BCrypt under Wine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform_sha256.h"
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
  // EXPECT rather than ASSERT, which needs a function returning void: a missing variable is
  // recorded as a failure and the read goes on in the current folder, so a null folder never
  // reaches the string below.
  const char* folder = std::getenv("MIVO_UPDATE_VECTORS");
  EXPECT_NE(folder, nullptr) << "MIVO_UPDATE_VECTORS must name the vectors' folder";
  std::string path = std::string(folder ? folder : ".") + "/" + name;
#ifdef _WIN32
  path = "Z:" + path;
#endif
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened is a recorded failure too; the caller then gets an empty string,
  // not an exception.
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  // The line breaks at the end go before the text is returned, since base64 is read strictly here
  // ("TWE\n" is refused in the last test) and a key file may well end in one.
  std::string content = text.str();
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  return content;
}

constexpr ReleaseVersion kRunning{0, 1, 0};
// The vectors offer Windows files: the Windows launcher's view of them, in both builds.
constexpr std::string_view kWindows = "windows-x64";
// 2030-01-01: before the vectors' expiry (2099), after the expired one's (2020).
constexpr std::int64_t kNow = 1893456000;

// A trusted key from its vector file, with its id as the launcher computes it.
TrustedKey trusted(const std::string& file) {
  // A key that does not decode is recorded as a failure, and the zeroed point of value_or stands
  // in so that the function can still return.
  const auto point = decodeUpdateKey(vector(file));
  EXPECT_TRUE(point) << file;
  TrustedKey key{point.value_or(std::array<std::uint8_t, 65>{}), ""};
  // The id is taken over the 65 decoded bytes of the point, not over the base64 text of the file.
  const std::string bytes(key.point.begin(), key.point.end());
  auto hash = testing::kStartSha256();
  hash->add(bytes);
  const auto digest = hash->finish();
  // Without a digest the id stays empty; the length check on keys[0].id in the first test stops on
  // that.
  if (digest) key.id = keyIdOf(*digest);
  return key;
}

TEST(UpdateManifest, OnlyASignedCurrentNewerOfferForThisLauncherIsBelieved) {
  const PlatformVerifier verifier;
  // The everyday key and the offline backup are built in; "other" is nobody's.
  const std::vector<TrustedKey> keys = {trusted("key.b64"), trusted("backup-key.b64")};
  // Worked out from the key file, because the refusal names the signer's id and newly made vectors
  // bring a new one.
  const std::string otherId = trusted("other-key.b64").id;
  ASSERT_EQ(keys[0].id.size(), 16u);
  // Refusal and accepted are separate on purpose: a genuine manifest may offer nothing to this
  // launcher (same version, rollout not reached) and still have its serial remembered. A case that
  // names only a file and a text has seen no serial and has rollout number 0.
  struct Case {
    const char* file;
    std::string refusal;  // "" for an offer
    std::uint64_t highestSerial = 0;
    int rolloutNumber = 0;
    bool accepted = true;  // its serial kept (a manifest kept to every rule)
  };
  const std::string notAllowed = "the update's address is not allowed";
  const std::string badSignature = "the update manifest's signature does not verify";
  // The manifests whose serial is accepted carry serial 5. Having seen 5 still allows it, having
  // seen 6 does not. A rollout of 30 takes the numbers 0 to 29: 29 gets the offer, 30 is refused,
  // and a rollout of 0 refuses even number 0. The cases marked false break a rule of the manifest
  // itself, so nothing from them may be remembered.
  const Case cases[] = {
      {"valid.json", ""},
      {"backup-key.json", ""},
      {"loopback.json", ""},
      {"valid.json", "", 5},  // the same manifest fetched again
      {"valid.json",
       "the update manifest's serial 5 is below the 6 already seen (an old manifest served again)",
       6, 0, false},
      {"rollout-30.json", "", 0, 29},
      {"rollout-30.json", "version 9.9.9 is not offered to this launcher yet (rollout 30%)", 0, 30},
      {"rollout-0.json", "version 9.9.9 is not offered to this launcher yet (rollout 0%)", 0, 0},
      {"equal-version.json", "no newer version (offered 0.1.0, running 0.1.0)"},
      {"older-version.json", "no newer version (offered 0.0.9, running 0.1.0)"},
      {"expired.json", "the update manifest expired on 2020-01-01T00:00:00Z", 0, 0, false},
      {"bad-expiry.json", "the update manifest's expiry is malformed", 0, 0, false},
      {"no-expiry.json", "the update manifest's expiry is malformed", 0, 0, false},
      {"no-serial.json", "the update manifest's serial is malformed", 0, 0, false},
      {"serial-zero.json", "the update manifest's serial is malformed", 0, 0, false},
      {"rollout-101.json", "the update manifest's rollout is malformed", 0, 0, false},
      {"other-signer.json",
       "the update manifest is signed by a key this launcher does not trust (" + otherId + ")", 0,
       0, false},
      {"forged-key-id.json", badSignature, 0, 0, false},
      {"no-key-id.json", "the update manifest names no key", 0, 0, false},
      {"flipped-text.json", badSignature, 0, 0, false},
      {"flipped-signature.json", badSignature, 0, 0, false},
      {"der-signature.json", badSignature, 0, 0, false},
      {"truncated.json", "the update manifest is not a JSON object", 0, 0, false},
      {"unsigned.json", "the update manifest is not signed", 0, 0, false},
      {"other-product.json", "the update manifest is for another product", 0, 0, false},
      {"linux-x64.json", "the update manifest is for another platform", 0, 0, false},
      {"no-platform.json", "the update manifest names no platform", 0, 0, false},
      {"malformed-version.json", "the update manifest's version is malformed", 0, 0, false},
      {"too-large-file.json", "the update is too large", 0, 0, false},
      {"upper-case-hash.json", "the update's SHA-256 is malformed", 0, 0, false},
      {"plain-http.json", notAllowed, 0, 0, false},
      {"not-loopback-1.json", notAllowed, 0, 0, false},
      {"not-loopback-2.json", notAllowed, 0, 0, false},
      {"not-loopback-3.json", notAllowed, 0, 0, false},
      {"not-loopback-4.json", notAllowed, 0, 0, false},
      {"not-loopback-5.json", notAllowed, 0, 0, false},
      {"not-loopback-6.json", notAllowed, 0, 0, false},
      {"mirrors.json", ""},
      {"plain-http-mirror.json", "an update mirror's address is not allowed", 0, 0, false},
      {"mirrors-not-a-list.json", "the update's mirrors are malformed", 0, 0, false},
      {"nine-mirrors.json", "the update's mirrors are malformed", 0, 0, false},
  };
  for (const Case& c : cases) {
    const ManifestExpectations expected{keys, kRunning,        kWindows,
                                        kNow, c.highestSerial, c.rolloutNumber};
    const ManifestCheck check = checkManifest(vector(c.file), expected, verifier);
    EXPECT_EQ(check.refusal, c.refusal) << c.file;
    // An offer is there exactly when there is no refusal text; a check never gives both or
    // neither.
    EXPECT_EQ(check.offer.has_value(), c.refusal.empty()) << c.file;
    // A serial kept from a manifest that failed a rule would let that manifest shut out later
    // genuine ones, so such cases must give no serial at all.
    EXPECT_EQ(check.acceptedSerial, c.accepted ? std::optional<std::uint64_t>(5) : std::nullopt)
        << c.file;
  }
  // The mirrors as signed, in their order; none without the member.
  const ManifestExpectations usual{keys, kRunning, kWindows, kNow, 0, 0};
  // The temporary check lives until the whole comparison is done, so reading the offer through it
  // is valid here.
  EXPECT_EQ(checkManifest(vector("mirrors.json"), usual, verifier).offer->mirrors,
            (std::vector<std::string>{"https://cdn.mivo-dm.example/launcher/9.9.9/mivo-launcher.exe",
                                      "http://127.0.0.1:8080/m.exe"}));
  EXPECT_TRUE(checkManifest(vector("valid.json"), usual, verifier).offer->mirrors.empty());

  // A renamed launcher (its profile's replaces) takes its former product's manifests too,
  // and still no one else's.
  const std::string former = "other-" + std::string(kProductName);
  // The entries are views that do not own their text, so the joined name is held in a variable of
  // its own; a temporary would be gone before the checks run.
  const std::string_view formers[] = {former, "someone-else"};
  ManifestExpectations moving{keys, kRunning, kWindows, kNow, 0, 0};
  moving.formerProducts = formers;
  // Former names add to the launcher's own name and do not replace it: with this list both the
  // other product's manifest and the usual one are taken.
  EXPECT_TRUE(checkManifest(vector("other-product.json"), moving, verifier).offer);
  EXPECT_TRUE(checkManifest(vector("valid.json"), moving, verifier).offer);
  const std::string_view strangers[] = {"someone-else"};
  moving.formerProducts = strangers;
  EXPECT_EQ(checkManifest(vector("other-product.json"), moving, verifier).refusal,
            "the update manifest is for another product");

  const ManifestExpectations expected{keys, kRunning, kWindows, kNow, 0, 0};
  const ManifestCheck valid = checkManifest(vector("valid.json"), expected, verifier);
  // Stops the test here when there is no offer, since the lines below read through it.
  ASSERT_TRUE(valid.offer);
  EXPECT_EQ(valid.offer->version, (ReleaseVersion{9, 9, 9}));
  EXPECT_EQ(valid.offer->url, "https://updates.mivo-dm.example/launcher/9.9.9/mivo-launcher.exe");
  EXPECT_EQ(valid.offer->size, 1234u);
  // First and last of the 32 bytes: together they show that the hex text was turned into bytes in
  // its written order and to its end.
  EXPECT_EQ(valid.offer->sha256[0], 0x01);
  EXPECT_EQ(valid.offer->sha256[31], 0xef);
  // The same signed document past 64 KiB (JSON allows the trailing spaces) is not read.
  EXPECT_EQ(
      checkManifest(vector("valid.json") + std::string(kMaxManifestBytes, ' '), expected, verifier)
          .refusal,
      "the update manifest is too large");
  // A launcher that trusts only the backup key takes nothing the everyday key signed.
  const std::vector<TrustedKey> backupOnly = {keys[1]};
  // The refusal names the key that signed, keys[0], although this launcher does not hold it.
  EXPECT_EQ(
      checkManifest(vector("valid.json"), {backupOnly, kRunning, kWindows, kNow, 0, 0}, verifier)
          .refusal,
      "the update manifest is signed by a key this launcher does not trust (" + keys[0].id + ")");
  // A Linux launcher never takes the Windows file, however well signed.
  EXPECT_EQ(checkManifest(vector("valid.json"), {keys, kRunning, "linux-x64", kNow, 0, 0}, verifier)
                .refusal,
            "the update manifest is for another platform");
  // A version newer than the offer's: nothing to offer.
  EXPECT_FALSE(
      checkManifest(vector("valid.json"), {keys, {10, 0, 0}, kWindows, kNow, 0, 0}, verifier)
          .offer);
}

TEST(UpdateManifest, ExpiryTimesAreReadAsUtc) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // The seconds count from 1970 without a zone shift: 2030-01-01 is 21915 days (60 years with 15
  // leap days) times 86400. The refused ones have a 29 February in a common year, month 13, hour
  // 24, a space for the T, no Z, a one-digit month, and a time before 1970.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2030-01-01T00:00:00Z", 1893456000},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2099-12-31T23:59:59Z", 4102444799},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},
      {"2024-1-01T00:00:00Z", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseUtcTime(c.text), c.seconds) << c.text;
}

TEST(UpdateManifest, KeysVersionsAndAddressesAreReadStrictly) {
  EXPECT_FALSE(decodeUpdateKey(""));
  // Cutting four characters removes one whole base64 group, so the rest still decodes, but to 62
  // bytes instead of 65: the length has to be checked after decoding.
  EXPECT_FALSE(decodeUpdateKey(vector("key.b64").substr(4)));
  EXPECT_FALSE(decodeUpdateKey("AAAA"));  // three bytes, not a point
  struct VersionCase {
    const char* text;
    std::optional<ReleaseVersion> expected;
  };
  // Exactly three plain numbers are taken. A leading zero, a sign, a space at the end or a
  // ten-digit number makes the whole text no version, rather than being trimmed or cut.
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
  // The parts compare as numbers; compared as text, "0.10.0" would come before "0.9.9".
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
  // In turn: no padding, padding in the middle, text after the padding, leftover bits that are not
  // zero, a line break, and a character outside the alphabet. In "TWF=" the F ends in bits 01,
  // which no byte uses; "TWE=" is the one accepted spelling of those two bytes.
  for (const char* bad : {"TWF", "TW=u", "TWE=x===", "TWF=", "TWE\n", "T*Fu"}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace mivo::update
