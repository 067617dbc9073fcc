// Whether a downloaded program carries a valid Authenticode signature that chains to a
// trusted root, and whose signer is the one expected.
#pragma once

#include <string>
#include <string_view>

namespace mivo::platform::win32 {

enum class SignatureCheck {
  SignedByExpected,
  Unsigned,     // no signature at all
  Untrusted,    // a signature that does not verify, or a chain to no trusted root
  OtherSigner,  // valid, but someone else signed it
};

struct SignatureVerdict {
  SignatureCheck check = SignatureCheck::Untrusted;
  long status = 0;     // WinVerifyTrust's answer
  std::string signer;  // the signing certificate's name, when there was a valid one
};

// WinVerifyTrust (the generic Authenticode action, no UI), then the leaf signer's simple
// display name compared exactly with `expectedSigner`.
SignatureVerdict checkSigner(const std::wstring& file, std::wstring_view expectedSigner);

}  // namespace mivo::platform::win32
