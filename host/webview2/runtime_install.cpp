/*
 * Asks the player for consent, fetches an installer into a fresh temporary folder, checks who
 * signed it and runs it. offerRuntimeInstall drives this: the dialog and the progress window stay
 * on the calling thread, while a worker calls download, signedAsExpected and run in that order,
 * each only after the one before returned true. The threads share a stage number, polled by the
 * window loop, and a result flag that is read after the join. The worker tries to delete the file
 * and its folder whatever the outcome.
 */
#include "host/webview2/runtime_install.h"

#include <atomic>
#include <memory>
#include <string_view>
#include <thread>

#include "host/webview2/runtime_messages.h"
#include "platform/diagnostic.h"
#include "platform/win32/authenticode.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "update/manifest.h"

namespace mivo::host::win32 {
namespace {

using platform::win32::toWide;

// The bootstrapper is about 2 MB; it then fetches the runtime itself.
constexpr std::chrono::seconds kDownloadLimit{300};
constexpr std::size_t kMaxBootstrapperBytes = 32 * 1024 * 1024;
// Fifteen minutes, 900,000 ms. When it runs out, run stops waiting but does not end the child
// process.
constexpr DWORD kInstallLimitMs = 15 * 60 * 1000;

// A borderless box in the middle of the screen that says what is happening.
class ProgressWindow {
 public:
  ProgressWindow(HWND owner, const wchar_t* text) {
    constexpr int kWidth = 420;
    constexpr int kHeight = 90;
    // The place comes from the primary screen's size: on 1920 by 1080 the box starts at 750, 495.
    // If creation fails, window_ is null and say and the destructor do nothing, so the
    // installation goes on without a window.
    window_ = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME, L"STATIC", text,
                                WS_POPUP | WS_BORDER | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE,
                                (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2,
                                (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2, kWidth, kHeight,
                                owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  ~ProgressWindow() {
    // DestroyWindow works only on the thread that created the window, so the object has to live
    // and die on one thread.
    if (window_) ::DestroyWindow(window_);
  }
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  void say(const wchar_t* text) const {
    if (window_) ::SetWindowTextW(window_, text);
  }

 private:
  HWND window_ = nullptr;
};

// A folder of its own in %TEMP%, made now (so nothing placed there before, such as a DLL
// the installer would load from beside itself, is in it), and the installer's path in it.
std::wstring temporaryInstallerPath() {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small. The empty
  // result tells the caller to stop.
  if (length == 0 || length > MAX_PATH) return {};
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const std::wstring folder = std::wstring(temp) + L"mivo-webview2-" +
                                toWide(std::to_string(::GetCurrentProcessId())) + L"-" +
                                toWide(std::to_string(::GetTickCount64() + attempt));
    // Fails when the folder already exists, so success means that this call made it. A taken name
    // is retried with another number at its end, 16 attempts in all.
    if (::CreateDirectoryW(folder.c_str(), nullptr))
      return folder + L"\\MicrosoftEdgeWebview2Setup.exe";
  }
  return {};
}

bool download(platform::HttpsClient& https, std::string_view url, const std::wstring& path) {
  const auto target = update::updateTarget(url);
  if (!target) {
    platform::diagnose({"runtime: the bootstrapper's address is not one the launcher fetches"});
    return false;
  }
  // CreateFileW signals failure with INVALID_HANDLE_VALUE rather than null, hence the conversion
  // before the null test. The handle closes on return, before the signature is checked and the
  // file is run.
  platform::win32::UniqueHandleObject file(platform::win32::nullIfInvalid(::CreateFileW(
      path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (!file.get()) {
    platform::diagnose({"runtime: cannot write the bootstrapper's file"});
    return false;
  }
  platform::HttpsGet request = update::secureGetOf(*target);
  request.timeLimit = kDownloadLimit;
  request.maxBodyBytes = kMaxBootstrapperBytes;
  std::size_t total = 0;
  const bool whole = https.download(request, [&](std::string_view piece) {
    total += piece.size();
    DWORD written = 0;
    // The total is tested before writing, so a piece that would cross the limit never reaches the
    // disk. A short write counts as failure too.
    return total <= kMaxBootstrapperBytes &&
           ::WriteFile(file.get(), piece.data(), static_cast<DWORD>(piece.size()), &written,
                       nullptr) &&
           written == piece.size();
  });
  // An empty body is refused even when the transfer itself succeeded.
  if (!whole || total == 0) {
    platform::diagnose({"runtime: the bootstrapper's download failed"});
    return false;
  }
  return true;
}

bool signedAsExpected(const std::wstring& path, std::string_view signer) {
  using platform::win32::SignatureCheck;
  const platform::win32::SignatureVerdict verdict =
      platform::win32::checkSigner(path, toWide(signer));
  const std::string status = platform::hexCode(static_cast<unsigned long>(verdict.status));
  switch (verdict.check) {
    case SignatureCheck::SignedByExpected:
      platform::diagnose({"runtime: the bootstrapper is signed by ", verdict.signer});
      return true;
    case SignatureCheck::Unsigned:
      platform::diagnose({"runtime: the bootstrapper is not signed (", status, "); not run"});
      return false;
    case SignatureCheck::Untrusted:
      platform::diagnose(
          {"runtime: the bootstrapper's signature is not trusted (", status, "); not run"});
      return false;
    case SignatureCheck::OtherSigner:
      platform::diagnose({"runtime: the bootstrapper is signed by ", verdict.signer, ", not ",
                          signer, "; not run"});
      return false;
  }
  return false;
}

// Runs it silently and waits; true when it ended with 0.
bool run(const std::wstring& path) {
  std::wstring commandLine = L"\"" + path + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may change the command line in place, so it gets the string's own writable
  // buffer. The quotes keep a path with spaces together as the first argument.
  if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    platform::diagnose({"runtime: the bootstrapper could not be started (",
                        platform::hexCode(::GetLastError()), ")"});
    return false;
  }
  ::CloseHandle(process.hThread);
  const platform::win32::UniqueHandleObject child(process.hProcess);
  if (::WaitForSingleObject(child.get(), kInstallLimitMs) != WAIT_OBJECT_0) {
    platform::diagnose({"runtime: the bootstrapper did not end in time"});
    return false;
  }
  // Starts as a failure, so an exit code that cannot be read does not pass for success.
  DWORD status = 1;
  ::GetExitCodeProcess(child.get(), &status);
  platform::diagnose({"runtime: the bootstrapper ended with ", platform::hexCode(status)});
  return status == 0;
}

}  // namespace

std::wstring installRuntimeQuestion() {
  return L"Для работы лаунчера нужен Microsoft Edge WebView2 Runtime, но он не установлен "
         L"на этом компьютере.\n\nУстановить его сейчас? Лаунчер загрузит установщик "
         L"Microsoft и запустит его.";
}

bool offerRuntimeInstall(HWND owner, platform::HttpsClient& https, const RuntimeSource& source) {
  if (::MessageBoxW(owner, installRuntimeQuestion().c_str(), kMessageCaption,
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
    platform::diagnose({"runtime: the player declined to install the WebView2 Runtime"});
    return false;
  }
  const std::wstring path = temporaryInstallerPath();
  if (path.empty()) {
    platform::diagnose({"runtime: no temporary folder for the bootstrapper"});
    return false;
  }
  ProgressWindow progress(owner, L"Загрузка Microsoft Edge WebView2 Runtime…");

  // The work runs beside the window thread, which keeps the progress window painted.
  struct Shared {
    std::atomic<int> stage{0};  // 0 downloading, 1 installing, 2 done
    bool installed = false;
  };
  auto shared = std::make_shared<Shared>();
  // https and source are captured by reference, which holds only because this function joins the
  // worker before it returns.
  std::thread worker([shared, &https, &source, path] {
    if (download(https, source.bootstrapperUrl, path) && signedAsExpected(path, source.signer)) {
      shared->stage = 1;
      shared->installed = run(path);
    }
    ::DeleteFileW(path.c_str());
    ::RemoveDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str());
    // Set last, after the result is written and the files are dealt with, because the loop below
    // ends on it.
    shared->stage = 2;
  });
  int shown = 0;
  // Each round waits for input or 100 ms at most, so a change of stage is noticed without the
  // worker posting a message.
  while (shared->stage != 2) {
    if (shared->stage == 1 && shown == 0) {
      progress.say(L"Установка Microsoft Edge WebView2 Runtime…");
      shown = 1;
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  worker.join();
  return shared->installed;
}

}  // namespace mivo::host::win32
