/*
 * Runs WinVerifyTrust on a file and turns its status into a verdict, reading the signer's name
 * only after success. The name comes from the state that the VERIFY call leaves in the data block,
 * so it must be read before the CLOSE call.
 */
#include "platform/win32/authenticode.h"

#include <windows.h>
// After windows.h: these need its types.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/win32/wide_text.h"

namespace mivo::platform::win32 {
namespace {

std::wstring signerName(HANDLE state) {
  CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
  if (!provider) return {};
  CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain ||
      !signer->pasCertChain[0].pCert) {
    return {};
  }
  // Entry 0 is the signing certificate itself. It belongs to the verification state, so it is not
  // freed here.
  const PCCERT_CONTEXT leaf = signer->pasCertChain[0].pCert;
  wchar_t name[512] = {};
  ::CertGetNameStringW(leaf, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
  return name;
}

}  // namespace

SignatureVerdict checkSigner(const std::wstring& file, std::wstring_view expectedSigner) {
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  SignatureVerdict verdict;
  verdict.status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (verdict.status == ERROR_SUCCESS) {
    const std::wstring name = signerName(data.hWVTStateData);
    verdict.signer = fromWide(name);
    // The empty test keeps a name that could not be read from matching an empty `expectedSigner`.
    verdict.check = !name.empty() && name == expectedSigner ? SignatureCheck::SignedByExpected
                                                            : SignatureCheck::OtherSigner;
  } else {
    verdict.check = verdict.status == static_cast<LONG>(TRUST_E_NOSIGNATURE)
                        ? SignatureCheck::Unsigned
                        : SignatureCheck::Untrusted;
  }
  // Runs after every outcome, since VERIFY may leave state behind even for a file it rejects;
  // `signerName` has copied the name by now.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return verdict;
}

}  // namespace mivo::platform::win32
