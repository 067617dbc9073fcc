#include "platform/win32/winhttp_client.h"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/wide_text.h"

namespace mivo::platform::win32 {
namespace {

// One exchange, shared by the caller and the worker that runs it. WinHTTP's own
// time-outs are per phase; the overall limit is kept by the caller closing the handles,
// which ends any call blocked on them. Whoever lets go last closes what is left.
struct Exchange {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  std::optional<std::string> body;
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;

  ~Exchange() {
    for (HINTERNET handle : {request, connection, session}) {
      if (handle) ::WinHttpCloseHandle(handle);
    }
  }
  // Keeps a new handle unless the caller has given up meanwhile.
  HINTERNET keep(HINTERNET handle, HINTERNET Exchange::*slot) {
    std::lock_guard lock(mutex);
    if (abandoned) {
      if (handle) ::WinHttpCloseHandle(handle);
      return nullptr;
    }
    this->*slot = handle;
    return handle;
  }
  void abandon() {
    std::lock_guard lock(mutex);
    abandoned = true;
    for (HINTERNET* handle : {&request, &connection, &session}) {
      if (*handle) ::WinHttpCloseHandle(*handle);
      *handle = nullptr;
    }
  }
};

void configure(HINTERNET session, const HttpsGet& get) {
  const int limit = static_cast<int>(get.timeLimit.count());
  ::WinHttpSetTimeouts(session, limit, limit, limit, limit);
  DWORD disabled = WINHTTP_DISABLE_COOKIES;
  ::WinHttpSetOption(session, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  DWORD redirects = static_cast<DWORD>(get.maxRequests - 1);
  ::WinHttpSetOption(session, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                     sizeof redirects);
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP;
  ::WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
}

std::optional<std::string> perform(Exchange& exchange, HINTERNET session, const HttpsGet& get) {
  HINTERNET connection =
      exchange.keep(::WinHttpConnect(session, toWide(get.host).c_str(),
                                     static_cast<INTERNET_PORT>(get.port), 0),
                    &Exchange::connection);
  if (!connection) return std::nullopt;
  HINTERNET request = exchange.keep(
      ::WinHttpOpenRequest(connection, L"GET", toWide(get.path).c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE),
      &Exchange::request);
  if (!request) return std::nullopt;
  if (!::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0) ||
      !::WinHttpReceiveResponse(request, nullptr)) {
    return std::nullopt;
  }
  std::string body;
  for (;;) {
    char buffer[8192];
    DWORD got = 0;
    if (!::WinHttpReadData(request, buffer, sizeof buffer, &got)) return std::nullopt;
    if (got == 0) return body;
    if (body.size() + got > get.maxBodyBytes) return std::nullopt;  // far more than a status
    body.append(buffer, got);
  }
}

}  // namespace

std::optional<std::string> WinHttpClient::get(const HttpsGet& request) {
  auto exchange = std::make_shared<Exchange>();
  // No proxy of any kind: WinHTTP reads none from the environment, and this access
  // type turns off its own configuration too.
  HINTERNET session = ::WinHttpOpen(L"MivoDMLauncher/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return std::nullopt;
  exchange->session = session;
  configure(session, request);

  std::thread worker([exchange, session, request] {
    std::optional<std::string> body = perform(*exchange, session, request);
    std::lock_guard lock(exchange->mutex);
    exchange->body = std::move(body);
    exchange->done = true;
    exchange->finished.notify_all();
  });
  std::unique_lock lock(exchange->mutex);
  if (exchange->finished.wait_for(lock, request.timeLimit, [&] { return exchange->done; })) {
    lock.unlock();
    worker.join();
    return std::move(exchange->body);
  }
  lock.unlock();
  exchange->abandon();
  worker.detach();  // it ends on its own once its closed handles fail
  return std::nullopt;
}

}  // namespace mivo::platform::win32
