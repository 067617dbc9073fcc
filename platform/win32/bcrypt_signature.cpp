/*
 * Checks ECDSA P-256 signatures and computes SHA-256 digests through CNG. Verification is one call
 * that hashes the message, imports the public key and compares, with false for every failure along
 * the way. The incremental hash is an object fed piece by piece, then finished once. Both rely on
 * owners that release CNG handles in reverse order of declaration, so keys and hashes go before
 * the provider they came from.
 */
#include "platform/win32/bcrypt_signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/unique_handle.h"

namespace mivo::platform::win32 {
namespace {

void closeAlgorithm(BCRYPT_ALG_HANDLE algorithm) {
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
}
void destroyKey(BCRYPT_KEY_HANDLE key) {
  ::BCryptDestroyKey(key);
}
using UniqueAlgorithm = UniqueHandle<BCRYPT_ALG_HANDLE, closeAlgorithm>;
using UniqueKey = UniqueHandle<BCRYPT_KEY_HANDLE, destroyKey>;

// Stricter than NT_SUCCESS: informational and warning codes count as failures too.
bool succeeded(NTSTATUS status) {
  return status == 0;
}

}  // namespace

bool BcryptSignatureVerifier::verifyP256Sha256(std::span<const std::uint8_t> point,
                                               std::string_view message,
                                               std::span<const std::uint8_t> signature) const {
  // The size is tested first, so `point[0]` is never read from an empty span. The byte 0x04 marks
  // an uncompressed point, the only form whose X and Y can be copied straight into the key blob
  // below.
  if (point.size() != kP256PointBytes || point[0] != 0x04 ||
      signature.size() != kP256SignatureBytes) {
    return false;
  }
  UniqueAlgorithm hashing;
  UniqueAlgorithm ecdsa;
  if (!succeeded(
          ::BCryptOpenAlgorithmProvider(hashing.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !succeeded(
          ::BCryptOpenAlgorithmProvider(ecdsa.put(), BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return false;
  }
  UCHAR digest[32] = {};
  // The null secret of length 0 asks for a plain hash, not an HMAC.
  if (!succeeded(::BCryptHash(hashing.get(), nullptr, 0,
                              reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                              static_cast<ULONG>(message.size()), digest, sizeof digest))) {
    return false;
  }
  // The public key blob: the header, then X and Y (the point without its 0x04).
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  // 32 is the length of one coordinate, so the blob is 8 bytes of header plus 2 * 32 of point: 72
  // in all.
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, point.data() + 1, 64);
  UniqueKey key;
  if (!succeeded(::BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.put(),
                                       blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  // CNG takes the signature through a non-const pointer, hence the copy. It expects the raw r and
  // s values one after the other, not a DER structure.
  std::vector<UCHAR> rs(signature.begin(), signature.end());
  return succeeded(::BCryptVerifySignature(key.get(), nullptr, digest, sizeof digest, rs.data(),
                                           static_cast<ULONG>(rs.size()), 0));
}

}  // namespace mivo::platform::win32

namespace mivo::platform::win32 {
namespace {

void destroyHash(BCRYPT_HASH_HANDLE hash) {
  ::BCryptDestroyHash(hash);
}
using UniqueHash = UniqueHandle<BCRYPT_HASH_HANDLE, destroyHash>;

// `failed_` stands both for a CNG error and for a digest already given out. Either way `add` does
// nothing more and `finish` gives no value.
class BcryptSha256 final : public Sha256 {
 public:
  BcryptSha256(UniqueAlgorithm algorithm, UniqueHash hash)
      : algorithm_(std::move(algorithm)), hash_(std::move(hash)) {}
  void add(std::string_view bytes) override {
    // CNG takes at most a ULONG at a time; a download's pieces are far smaller.
    while (!failed_ && !bytes.empty()) {
      // Keeps the cast to ULONG from losing bits: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
      const std::size_t step = std::min<std::size_t>(bytes.size(), 1u << 30);
      failed_ = !succeeded(
          ::BCryptHashData(hash_.get(), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                           static_cast<ULONG>(step), 0));
      bytes.remove_prefix(step);
    }
  }
  std::optional<Sha256Digest> finish() override {
    Sha256Digest digest{};
    if (failed_ || !succeeded(::BCryptFinishHash(hash_.get(), digest.data(),
                                                 static_cast<ULONG>(digest.size()), 0))) {
      return std::nullopt;
    }
    // A finished CNG hash cannot be fed or finished again, so a second `finish` returns no value
    // instead of calling CNG.
    failed_ = true;  // once
    return digest;
  }

 private:
  UniqueAlgorithm algorithm_;  // outlives the hash
  UniqueHash hash_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Sha256> startBcryptSha256() {
  UniqueAlgorithm algorithm;
  UniqueHash hash;
  // The hash is created only if the provider opened. With a null buffer of size 0, CNG allocates
  // the hash object's memory itself.
  if (!succeeded(
          ::BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !succeeded(::BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0))) {
    return nullptr;
  }
  return std::make_unique<BcryptSha256>(std::move(algorithm), std::move(hash));
}

}  // namespace mivo::platform::win32
