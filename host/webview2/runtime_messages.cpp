#include "host/webview2/runtime_messages.h"

#include <cwchar>

#include "host/shell_programs.h"

namespace mivo::host::win32 {

std::wstring missingRuntimeText() {
  return L"Для работы лаунчера нужен Microsoft Edge WebView2 Runtime, но он не установлен "
         L"на этом компьютере.\n\nОткрыть страницу загрузки WebView2 Runtime?";
}

std::wstring runtimeFailureText(HRESULT result) {
  wchar_t code[16] = {};
  std::swprintf(code, 16, L"0x%08lX", static_cast<unsigned long>(result));
  return L"Не удалось запустить встроенный браузер (Microsoft Edge WebView2 Runtime).\n\n"
         L"Код ошибки: " +
         std::wstring(code);
}

std::wstring keepsFailingText() {
  return L"Встроенный браузер лаунчера раз за разом завершается с ошибкой. Лаунчер будет "
         L"закрыт.\n\nЗапустите его снова; если ошибка повторится, переустановите "
         L"Microsoft Edge WebView2 Runtime.";
}

void reportMissingRuntime(HWND owner, platform::ProcessStarter& processes) {
  if (::MessageBoxW(owner, missingRuntimeText().c_str(), kMessageCaption,
                    MB_YESNO | MB_ICONERROR) == IDYES) {
    openWithUrlHandler(processes, kRuntimeDownloadPage);
  }
}

void reportRuntimeFailure(HWND owner, HRESULT result) {
  ::MessageBoxW(owner, runtimeFailureText(result).c_str(), kMessageCaption, MB_OK | MB_ICONERROR);
}

}  // namespace mivo::host::win32
