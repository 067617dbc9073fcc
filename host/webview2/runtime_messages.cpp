/*
 * Builds the texts about a missing or failing browser runtime and shows two of them in modal
 * message boxes. The text functions only return strings, apart from any display.
 * reportMissingRuntime acts on the answer by handing the download page to the URL handler, while
 * reportRuntimeFailure has just an OK button and nothing to decide.
 */
#include "host/webview2/runtime_messages.h"

#include "host/shell_programs.h"

namespace mivo::host::win32 {

std::wstring missingRuntimeText() {
  return L"Для работы лаунчера нужен Microsoft Edge WebView2 Runtime, но он не установлен "
         L"на этом компьютере.\n\nОткрыть страницу загрузки WebView2 Runtime?";
}

std::wstring runtimeFailureText(HRESULT result) {
  // 0x and eight upper-case hexadecimal digits, formatted here: the C runtime's wide
  // printf would bring its whole formatter into the launcher for this one line.
  std::wstring code = L"0x";
  // HRESULT is signed; as an unsigned value it shifts in zeros. For 0x80070002, shift 28 yields 8
  // and shift 0 yields 2, with the zeros between them kept.
  const auto value = static_cast<unsigned long>(result);
  for (int shift = 28; shift >= 0; shift -= 4)
    code.push_back(L"0123456789ABCDEF"[(value >> shift) & 0xF]);
  return L"Не удалось запустить встроенный браузер (Microsoft Edge WebView2 Runtime).\n\n"
         L"Код ошибки: " +
         code;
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
