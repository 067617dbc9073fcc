#include "platform/win32/winhttp_client.h"

#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/diagnostic.h"
#include "platform/redirect_target.h"
#include "platform/user_agent.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/winhttp_exchange.h"

namespace mivo::platform::win32 {
namespace {

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(bytes / sizeof(wchar_t));
  return value;
}

std::optional<std::string> gunzip(const std::string& compressed, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  int status = Z_OK;
  while (status == Z_OK) {
    char buffer[16384];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > limit) status = Z_MEM_ERROR;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // cut short
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Connects and opens one request of `verb` for `target`, handed to the exchange; cookies
// and WinHTTP's own redirect following off. Null when that failed or the caller gave up.
HINTERNET openRequest(Exchange& exchange, const wchar_t* verb, const HttpTarget& target,
                      const ProxySetting& proxy) {
  HINTERNET connection = ::WinHttpConnect(exchange.session(), toWide(target.host).c_str(),
                                          static_cast<INTERNET_PORT>(target.port), 0);
  HINTERNET request =
      connection ? ::WinHttpOpenRequest(connection, verb, toWide(target.path).c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        target.secure ? WINHTTP_FLAG_SECURE : 0)
                 : nullptr;
  if (!exchange.keep(connection, request)) return nullptr;
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  // A named proxy's sign-in goes with each request (Basic, as WinHTTP answers its 407).
  if (proxy.mode == ProxySetting::Mode::kNamed && !proxy.user.empty()) {
    const std::wstring user = toWide(proxy.user);
    const std::wstring password = toWide(proxy.password);
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(user.c_str()),
                       static_cast<DWORD>(user.size()));
    ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(password.c_str()),
                       static_cast<DWORD>(password.size()));
  }
  return request;
}

// Sends the request with `headers` and `body` and waits for the answer's head: its status
// code, or no value when either step failed.
std::optional<DWORD> sendAndReceive(HINTERNET request, const wchar_t* headers,
                                    std::string_view body, const ProxySetting& proxy) {
  const auto bytes = static_cast<DWORD>(body.size());
  for (int round = 0;; ++round) {
    if (!::WinHttpSendRequest(request, headers, static_cast<DWORD>(-1L),
                              bytes ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA, bytes,
                              bytes, 0) ||
        !::WinHttpReceiveResponse(request, nullptr)) {
      return std::nullopt;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    // The named proxy asks for its sign-in: given once, and the request sent again.
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || round > 0 || proxy.mode != ProxySetting::Mode::kNamed ||
        proxy.user.empty()) {
      return status;
    }
    const std::wstring user = toWide(proxy.user);
    const std::wstring password = toWide(proxy.password);
    if (!::WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                 user.c_str(), password.c_str(), nullptr)) {
      return status;
    }
  }
}

// The body as sent, or no value past `limit` bytes or on a failed read.
std::optional<std::string> readPlainBody(HINTERNET request, std::size_t limit) {
  std::string body;
  for (;;) {
    char buffer[8192];
    DWORD got = 0;
    if (!::WinHttpReadData(request, buffer, sizeof buffer, &got)) return std::nullopt;
    if (got == 0) return body;
    if (body.size() + got > limit) return std::nullopt;
    body.append(buffer, got);
  }
}

bool isRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The final answer of one GET and its status code, redirects followed here (WinHTTP's own
// following is turned off) so that at most `maxRequests` are made, whatever WinHTTP
// version runs. Null when no final answer came.
struct FinalAnswer {
  HINTERNET request = nullptr;
  DWORD status = 0;
};
FinalAnswer finalAnswer(Exchange& exchange, const HttpsGet& get, bool acceptGzip,
                        const ProxySetting& proxy) {
  HttpTarget target{get.secure, get.host, get.port, get.path};
  // Asked for by default: a gzip body, decoded on the way; and a conditional request's
  // validators.
  std::wstring headers = acceptGzip ? L"Accept-Encoding: gzip" : L"";
  for (const auto& [name, value] : {std::pair<const wchar_t*, const std::string*>{L"If-None-Match: ", &get.ifNoneMatch},
                                    std::pair<const wchar_t*, const std::string*>{L"If-Modified-Since: ", &get.ifModifiedSince}}) {
    if (!isSendableHeaderValue(*value)) continue;
    if (!headers.empty()) headers += L"\r\n";
    headers += name + toWide(*value);
  }
  for (int made = 0; made < get.maxRequests; ++made) {
    HINTERNET request = openRequest(exchange, L"GET", target, proxy);
    if (!request) return {};
    if (acceptGzip) {
      // WinHTTP decodes a gzip body itself (Windows 8.1 and later).
      DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP;
      ::WinHttpSetOption(request, WINHTTP_OPTION_DECOMPRESSION, &decompression,
                         sizeof decompression);
    }
    const auto status = sendAndReceive(request, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(), {},
                                       proxy);
    if (!status) return {};
    const auto location =
        isRedirect(*status) ? header(request, WINHTTP_QUERY_LOCATION) : std::nullopt;
    if (!location) return {request, *status};
    const auto next = resolveRedirect(target, fromWide(*location));
    if (!next || (get.redirectsStaySecure && !isSecureOrLoopback(*next))) return {};
    target = *next;
  }
  return {};  // one redirect too many
}

std::optional<std::string> perform(Exchange& exchange, const HttpsGet& get, const ProxySetting& proxy) {
  // What a client asks by default: a gzip body, decoded on the way.
  const FinalAnswer answer = finalAnswer(exchange, get, true, proxy);
  if (!answer.request) return std::nullopt;
  if (get.head) {
    get.head->status = static_cast<int>(answer.status);
    get.head->etag = fromWide(header(answer.request, WINHTTP_QUERY_ETAG).value_or(L""));
    get.head->lastModified = fromWide(header(answer.request, WINHTTP_QUERY_LAST_MODIFIED).value_or(L""));
  }
  std::optional<std::string> body = readPlainBody(answer.request, get.maxBodyBytes);
  // Windows' WinHTTP has decoded it; Wine's (8.0) ignores the option and hands over the
  // gzip stream as sent, recognised by its magic bytes (a JSON text never starts so).
  if (body && body->starts_with("\x1f\x8b")) return gunzip(*body, get.maxBodyBytes);
  return body;
}

// A download's sink, shared with the exchange's worker: once the caller has stopped
// waiting, the worker may still read a piece, but it is handed to nobody.
class SinkGuard {
 public:
  explicit SinkGuard(const HttpsClient::BodySink& sink) : sink_(&sink) {}
  bool deliver(std::string_view piece) {
    std::lock_guard lock(mutex_);
    return sink_ && (*sink_)(piece);
  }
  void close() {
    std::lock_guard lock(mutex_);
    sink_ = nullptr;
  }

 private:
  std::mutex mutex_;
  const HttpsClient::BodySink* sink_;
};

bool performDownload(Exchange& exchange, const HttpsGet& get, SinkGuard& sink,
                     const ProxySetting& proxy) {
  const FinalAnswer answer = finalAnswer(exchange, get, false, proxy);
  if (!answer.request || answer.status != 200) return false;
  for (;;) {
    char buffer[65536];
    DWORD got = 0;
    if (exchange.abandoned() || !::WinHttpReadData(answer.request, buffer, sizeof buffer, &got)) {
      return false;
    }
    if (got == 0) return true;
    if (!sink.deliver(std::string_view(buffer, got))) return false;
  }
}

// A session of its own for each exchange, its per-phase time-outs set to the whole limit.
// No proxy of any kind: WinHTTP reads none from the environment, and this access type
// turns off its own configuration too.
// A session through the proxy set: none, the system's (its configuration and PAC; the
// older default where that is not known), or the one named, for every address.
HINTERNET openSession(std::chrono::milliseconds timeLimit, const ProxySetting& proxy) {
  const std::wstring agent = toWide(launcherUserAgent());
  HINTERNET session = nullptr;
  if (proxy.mode == ProxySetting::Mode::kNamed) {
    const bool v6 = proxy.host.find(':') != std::string::npos;
    const std::wstring name =
        toWide((v6 ? "[" + proxy.host + "]" : proxy.host) + ":" + std::to_string(proxy.port));
    session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                            WINHTTP_NO_PROXY_BYPASS, 0);
  } else if (proxy.mode == ProxySetting::Mode::kSystem) {
    session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
      session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    }
  } else {
    session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session) return nullptr;
  const int limit = static_cast<int>(timeLimit.count());
  ::WinHttpSetTimeouts(session, limit, limit, limit, limit);
  return session;
}

// What a failed WinHTTP call's error means, for the log.
std::string failureText(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT: return "timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "cannot connect (refused or unreachable)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "the name was not resolved";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "the connection was reset";
    case ERROR_WINHTTP_SECURE_FAILURE: return "TLS failed (the certificate was not accepted)";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "TLS failed (no secure channel)";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "TLS failed (the certificate's authority is not trusted)";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "TLS failed (the certificate names another host)";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "TLS failed (the certificate has expired or is not yet valid)";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "not an HTTP answer";
    default: return "WinHTTP error " + std::to_string(error);
  }
}

std::optional<HttpAnswer> performPost(Exchange& exchange, const HttpPost& post,
                                      std::string& failure, const ProxySetting& proxy) {
  HINTERNET request = openRequest(exchange, L"POST",
                                  HttpTarget{post.secure, post.host, post.port, post.path}, proxy);
  if (!request) {
    failure = failureText(::GetLastError());
    return std::nullopt;
  }
  const auto status =
      sendAndReceive(request, (L"Content-Type: " + toWide(post.contentType)).c_str(), post.body, proxy);
  if (!status) {
    failure = failureText(::GetLastError());
    return std::nullopt;
  }
  auto body = readPlainBody(request, post.maxBodyBytes);
  if (!body) {
    failure = "the answer was cut short or is longer than allowed";
    return std::nullopt;
  }
  return HttpAnswer{static_cast<int>(*status), std::move(*body)};
}

// Runs `work` on a session through `proxy`; when no answer came, `failure` (if given) says
// why: the session's, the wait's (time limit, cancel) or the worker's own reason.
std::optional<HttpAnswer> exchangeWithReason(
    std::chrono::milliseconds timeLimit, const ProxySetting& proxy, const CancelSignal* cancel,
    std::string* failure, std::function<std::optional<HttpAnswer>(Exchange&, std::string& why)> work) {
  HINTERNET session = openSession(timeLimit, proxy);
  if (!session) {
    if (failure) *failure = failureText(::GetLastError());
    return std::nullopt;
  }
  // The worker's reason, kept where it outlives an abandoned exchange.
  auto workerFailure = std::make_shared<std::string>();
  std::string waitFailure;
  auto answer = runExchange(
      timeLimit, session,
      [work = std::move(work), workerFailure](Exchange& exchange) { return work(exchange, *workerFailure); },
      closeInternetHandle, cancel, &waitFailure);
  if (!answer && failure) *failure = waitFailure.empty() ? *workerFailure : waitFailure;
  return answer;
}

}  // namespace

void WinHttpClient::setProxy(const ProxySetting& proxy) {
  std::unique_ptr<ProxyRelay> relay;
  ProxySetting through = proxy;
  // Every named proxy goes through the relay: one way for all of them (WinHTTP's own named
  // proxy takes no SOCKS5 and, under Wine, no sign-in for its CONNECT, and was seen to fail
  // a first tunnel there now and then).
  if (proxy.mode == ProxySetting::Mode::kNamed) {
    std::string why;
    relay = ProxyRelay::start(proxy, why);
    if (relay) {
      through = ProxySetting{ProxySetting::Mode::kNamed, "http", "127.0.0.1", relay->port(), {}, {}};
    } else {
      diagnose({"proxy: the launcher's relay to ", describeProxy(proxy), " cannot start (", why, ")"});
    }
  }
  std::unique_ptr<ProxyRelay> previous;
  {
    std::lock_guard lock(proxyMutex_);
    proxy_ = through;
    previous = std::move(relay_);
    relay_ = std::move(relay);
  }
}

ProxySetting WinHttpClient::proxy() const {
  std::lock_guard lock(proxyMutex_);
  return proxy_;
}

std::optional<std::string> WinHttpClient::get(const HttpsGet& request) {
  const ProxySetting through = proxy();
  // The answer's head, kept where it outlives an abandoned exchange; handed over only
  // with the answer.
  auto head = std::make_shared<GetAnswerHead>();
  HttpsGet work = request;
  work.head = head.get();
  work.failure = nullptr;
  auto answer = exchangeWithReason(request.timeLimit, through, request.cancel, request.failure,
                                   [work, through, head](Exchange& exchange, std::string& why) {
                                     auto body = perform(exchange, work, through);
                                     if (!body) why = failureText(::GetLastError());
                                     return body ? std::optional<HttpAnswer>(HttpAnswer{0, std::move(*body)})
                                                 : std::nullopt;
                                   });
  if (!answer) return std::nullopt;
  if (request.head) *request.head = *head;
  return std::move(answer->body);
}

bool WinHttpClient::download(const HttpsGet& request, const BodySink& sink) {
  const ProxySetting through = proxy();
  HINTERNET session = openSession(request.timeLimit, through);
  if (!session) return false;
  auto guard = std::make_shared<SinkGuard>(sink);
  const auto answer = runExchange(
      request.timeLimit, session,
      [request, guard, through](Exchange& exchange) {
        return performDownload(exchange, request, *guard, through) ? std::optional<HttpAnswer>(HttpAnswer{200, {}})
                                                          : std::nullopt;
      },
      closeInternetHandle, request.cancel, request.failure);
  guard->close();
  return answer.has_value();
}

std::optional<HttpAnswer> WinHttpClient::post(const HttpPost& request) {
  const ProxySetting through = proxy();
  return exchangeWithReason(request.timeLimit, through, request.cancel, request.failure,
                            [request, through](Exchange& exchange, std::string& why) {
                              return performPost(exchange, request, why, through);
                            });
}

}  // namespace mivo::platform::win32
