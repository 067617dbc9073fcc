#include "accounts/secrets.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <semaphore>
#include <thread>

namespace mivo::accounts {
namespace {

// Argon2id's cost, chosen with bench/accounts_signin.mjs: 2 passes over 32 MiB, about 75 ms
// a check on this project's 2-core machines (libsodium's "interactive" 64 MiB took about
// 150 ms); above OWASP's floor of 19 MiB and 2 passes. Each hash names its own cost, so a
// later change keeps older passwords working.
const unsigned long long kOpsLimit = 2;
const std::size_t kMemLimit = 32 * 1024 * 1024;
constexpr std::size_t kSecretBytes = crypto_generichash_KEYBYTES;  // 32

unsigned char secretKey[kSecretBytes];
std::string nothingHash;  // made at start
std::atomic<int> checksRunning{0};

// At most one argon2id computation per core: more at once only share the cores and the
// memory bus (each holds kMemLimit), and make every one of them slower.
std::counting_semaphore<64>& cores() {
  static std::counting_semaphore<64> semaphore(
      static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
  return semaphore;
}

// Runs one argon2id computation when a core is free, counted while it runs.
template <class Work>
int onACore(Work work) {
  cores().acquire();
  ++checksRunning;
  const int result = work();
  --checksRunning;
  cores().release();
  return result;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

// Reads the secret, or makes it: written to a new file of the owner's only, then linked
// into place, so that two instances starting at once end with one secret.
bool loadSecret(const std::string& path, std::string& why) {
  std::string reason;
  if (::access(path.c_str(), F_OK) != 0) {
    const std::string fresh = path + ".new." + std::to_string(::getpid());
    const int file = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
      why = "the secret file " + path + " cannot be made";
      return false;
    }
    unsigned char bytes[kSecretBytes];
    randombytes_buf(bytes, sizeof bytes);
    const bool written = ::write(file, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) &&
                         ::fsync(file) == 0;
    ::close(file);
    sodium_memzero(bytes, sizeof bytes);
    // link() fails when another instance made it first: then theirs is read.
    const bool linked = written && (::link(fresh.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(fresh.c_str());
    if (!linked) {
      why = "the secret file " + path + " cannot be written";
      return false;
    }
  }
  const auto secret = readPrivateFile(path, reason);
  if (!secret) {
    why = reason;
    return false;
  }
  if (secret->size() != kSecretBytes) {
    why = "the secret file " + path + " does not hold " + std::to_string(kSecretBytes) + " bytes";
    return false;
  }
  std::copy(secret->begin(), secret->end(), secretKey);
  return true;
}

PasswordCheck verify(const std::string& hash, std::string_view password) {
  int error = 0;
  const int result = onACore([&] {
    errno = 0;
    const int verified = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size());
    error = errno;
    return verified;
  });
  if (result == 0) return PasswordCheck::kMatches;
  // libsodium says a mismatch with EINVAL; anything else (ENOMEM above all) means the
  // check did not run.
  return error == EINVAL ? PasswordCheck::kDiffers : PasswordCheck::kCannotRun;
}

}  // namespace

bool startSecrets(const std::string& secretFile, std::string& why) {
  if (sodium_init() < 0) {
    why = "libsodium cannot start";
    return false;
  }
  if (!loadSecret(secretFile, why)) return false;
  const auto hash = hashPassword("a password that belongs to no account");
  if (!hash) {
    why = "argon2id cannot run (not enough memory for one check)";
    return false;
  }
  nothingHash = *hash;
  return true;
}

std::optional<std::string> hashPassword(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  const int result = onACore([&] {
    return crypto_pwhash_str(hash, password.data(), password.size(), kOpsLimit, kMemLimit);
  });
  if (result != 0) return std::nullopt;  // out of memory
  return std::string(hash);
}

PasswordCheck checkPassword(const std::string& hash, std::string_view password) {
  return verify(hash, password);
}

PasswordCheck checkAgainstNothing(std::string_view password) {
  const PasswordCheck check = verify(nothingHash, password);
  return check == PasswordCheck::kCannotRun ? check : PasswordCheck::kDiffers;
}

int passwordChecksRunning() {
  return checksRunning.load();
}

std::string newCode() {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06u", randombytes_uniform(1000000));
  return digits;
}

std::string newToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

std::string codeHash(std::string_view email, std::string_view code) {
  const std::string message = std::string(email) + ":" + std::string(code);
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), secretKey, sizeof secretKey);
  return hex(digest, sizeof digest);
}

std::string secretHash(std::string_view secret) {
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(secret.data()),
                     secret.size(), nullptr, 0);
  return hex(digest, sizeof digest);
}

std::string challengeSignature(std::string_view text) {
  // Apart from the codes' hashes: those are over "<address>:<code>", never this prefix.
  const std::string message = "challenge\n" + std::string(text);
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), secretKey, sizeof secretKey);
  return hex(digest, sizeof digest);
}

namespace {
// The key mails are sealed with in the outbox: derived from the server's secret, apart
// from every hash made with it.
void outboxKey(unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
  static const char kPurpose[] = "outbox\n";
  crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(kPurpose),
                     sizeof kPurpose - 1, secretKey, sizeof secretKey);
}
}  // namespace

std::string sealForOutbox(std::string_view text) {
  unsigned char key[crypto_secretbox_KEYBYTES];
  outboxKey(key);
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, key);
  sodium_memzero(key, sizeof key);
  return hex(out, sealed.size());
}

std::optional<std::string> openFromOutbox(std::string_view sealedHex) {
  std::string sealed(sealedHex.size() / 2, '\0');
  std::size_t length = 0;
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), sealedHex.data(),
                     sealedHex.size(), nullptr, &length, nullptr) != 0 ||
      length != sealed.size() || length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return std::nullopt;
  }
  unsigned char key[crypto_secretbox_KEYBYTES];
  outboxKey(key);
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string text(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const bool opened =
      crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), in + crypto_secretbox_NONCEBYTES,
                                 length - crypto_secretbox_NONCEBYTES, in, key) == 0;
  sodium_memzero(key, sizeof key);
  if (!opened) return std::nullopt;
  return text;
}

bool sameHash(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> readPrivateFile(const std::string& path, std::string& why) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (file < 0 || ::fstat(file, &status) != 0) {
    if (file >= 0) ::close(file);
    why = path + " cannot be read";
    return std::nullopt;
  }
  if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(file);
    why = path + " may be read by others than its owner (chmod 600 it)";
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  ::close(file);
  if (got < 0) {
    why = path + " cannot be read";
    return std::nullopt;
  }
  return text;
}

}  // namespace mivo::accounts
