/*
 * Checks P-256 signatures and computes SHA-256 digests with libcrypto. A check goes from sizes and
 * point format to building the key, turning the raw signature into DER and verifying it against
 * the message; a failure at any step gives false. Hashing starts from an initialised context,
 * takes data piece by piece and yields its digest once. Owning pointers free the OpenSSL objects
 * on early returns too.
 */
#include "platform/posix/openssl_signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace mivo::platform {
namespace {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeWith<EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, FreeWith<EVP_PKEY_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, FreeWith<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, FreeWith<OSSL_PARAM_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, FreeWith<ECDSA_SIG_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, FreeWith<EVP_MD_CTX_free>>;

// OPENSSL_free is a macro and so cannot be a template argument; this function can.
void freeBytes(unsigned char* bytes) {
  OPENSSL_free(bytes);
}
using Bytes = std::unique_ptr<unsigned char, FreeWith<freeBytes>>;

// The key from its uncompressed point on the named curve.
Key publicKey(std::span<const std::uint8_t> point) {
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder ||
      !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size())) {
    return nullptr;
  }
  // The builder refers to the caller's point bytes until this call copies them.
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return Key(key);
}

}  // namespace

bool OpensslSignatureVerifier::verifyP256Sha256(std::span<const std::uint8_t> point,
                                                std::string_view message,
                                                std::span<const std::uint8_t> signature) const {
  // The size test comes first because point[0] needs a non-empty span; 0x04 marks an uncompressed
  // point.
  if (point.size() != kP256PointBytes || point[0] != 0x04 ||
      signature.size() != kP256SignatureBytes) {
    return false;
  }
  const Key key = publicKey(point);
  if (!key) return false;
  // The raw r||s as the DER that OpenSSL verifies.
  Signature rs(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // set0 takes over r and s only when it succeeds. After a failure they are still ours to free,
  // and BN_free accepts null.
  if (!rs || !r || !s || ECDSA_SIG_set0(rs.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // With der null, the call allocates the buffer. The length varies: an r starting with byte 0x80
  // takes 33 bytes, as a leading zero keeps it positive.
  const int derLength = i2d_ECDSA_SIG(rs.get(), &der);
  const Bytes derOwner(der);
  if (derLength <= 0) return false;
  DigestContext context(EVP_MD_CTX_new());
  // Verification gives 1 for a match, 0 for a mismatch and possibly a negative value on error, so
  // the result is compared with 1.
  return context &&
         EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(derLength),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace mivo::platform

namespace mivo::platform {
namespace {

class OpensslSha256 final : public Sha256 {
 public:
  explicit OpensslSha256(DigestContext context) : context_(std::move(context)) {}
  // A failed update is remembered and reported by finish(); bytes added after that are ignored.
  void add(std::string_view bytes) override {
    if (failed_) return;
    failed_ = EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1;
  }
  std::optional<Sha256Digest> finish() override {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
      return std::nullopt;
    }
    failed_ = true;  // once
    return digest;
  }

 private:
  DigestContext context_;
  // Set by a failed update and also by a successful finish(), since a finalised context takes no
  // more data.
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<Sha256> startOpensslSha256() {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return nullptr;
  return std::make_unique<OpensslSha256>(std::move(context));
}

}  // namespace mivo::platform
