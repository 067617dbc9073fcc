#include "platform/posix/curl_https_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/user_agent.h"

namespace mivo::platform {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Body {
  std::string text;
  std::size_t limit = 0;
  bool tooLong = false;
};

// libcurl's global set-up, once for the process whichever request comes first: it is
// not safe to run twice or on two threads at once.
void initialiseCurl() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<Body*>(target);
  const std::size_t bytes = size * count;
  if (body->text.size() + bytes > body->limit) {
    body->tooLong = true;
    return 0;  // makes libcurl abort the transfer
  }
  body->text.append(data, bytes);
  return bytes;
}

bool isLoopbackAddress(const curl_sockaddr& address) {
  if (address.family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.addr);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address.family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.addr);
    return std::memcmp(&v6->sin6_addr, &in6addr_loopback, sizeof(in6_addr)) == 0;
  }
  return false;
}

// Opens the socket of each connection a request that must stay secure makes: for plain
// http (a redirect away from https, or the tests' own loopback servers) only to an address
// of this machine. Refused here, before any connection, the request fails.
curl_socket_t openSecureOrLoopback(void* handle, curlsocktype, curl_sockaddr* address) {
  char* url = nullptr;
  curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_EFFECTIVE_URL, &url);
  const bool secure = url && ::strncasecmp(url, "https://", 8) == 0;
  if (!secure && !isLoopbackAddress(*address)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Through the proxy set: none (neither the environment's proxy variables nor any other
// proxy), the environment's (libcurl reads https_proxy, all_proxy, no_proxy), or the one
// named (a SOCKS5 proxy resolves the host names itself: the player's DNS may be what is
// blocked).
void useProxy(CURL* handle, const ProxySetting& proxy) {
  switch (proxy.mode) {
    case ProxySetting::Mode::kNone:
      curl_easy_setopt(handle, CURLOPT_PROXY, "");
      curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
      return;
    case ProxySetting::Mode::kSystem:
      return;
    case ProxySetting::Mode::kNamed:
      break;
  }
  const std::string address = proxyAddress(proxy);
  const std::string url = proxy.scheme == "socks5" ? "socks5h" + address.substr(6) : address;
  curl_easy_setopt(handle, CURLOPT_PROXY, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  if (!proxy.user.empty()) {
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
  }
}

// libcurl's progress callback: non-zero ends the transfer.
int stopWhenCancelled(void* signal, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const CancelSignal*>(signal)->fired() ? 1 : 0;
}

void endWhenCancelled(CURL* handle, const CancelSignal* cancel) {
  if (!cancel) return;
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &stopWhenCancelled);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, cancel);
}

// Why a transfer gave no answer, for the log.
std::string failureText(CURLcode done, const char* error, bool tooLong) {
  if (tooLong) return "the answer is longer than allowed";
  if (done == CURLE_ABORTED_BY_CALLBACK) return "cancelled";
  return error[0] ? error : curl_easy_strerror(done);
}

// The transfer, its body collected into `body`; false with the reason in `failure` (when
// given) when no whole answer came.
bool performInto(CURL* handle, Body& body, std::string* failure) {
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  const CURLcode done = curl_easy_perform(handle);
  if (done == CURLE_OK && !body.tooLong) return true;
  if (failure) *failure = failureText(done, error, body.tooLong);
  return false;
}

// A GET's options: TLS verified, the proxy set, HTTP/1.1, redirects followed (at most
// `maxRequests` requests in all), a fresh connection; the caller adds its body handling.
std::unique_ptr<CURL, CurlDeleter> startGet(const HttpsGet& request,
                                            const std::optional<std::string>& trustedCaFile,
                                            const ProxySetting& proxy) {
  initialiseCurl();

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return nullptr;
  CURL* handle = curl.get();
  const bool v6 = request.host.find(':') != std::string::npos;  // written in brackets
  const std::string url = std::string(request.secure ? "https://" : "http://") +
                          (v6 ? "[" + request.host + "]" : request.host) + ":" +
                          std::to_string(request.port) + request.path;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");  // a redirect may leave TLS
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);                 // worker threads: no alarms
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
  useProxy(handle, proxy);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, launcherUserAgent().c_str());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRequests - 1));
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  if (trustedCaFile) curl_easy_setopt(handle, CURLOPT_CAINFO, trustedCaFile->c_str());
  endWhenCancelled(handle, request.cancel);
  if (request.redirectsStaySecure) {
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &openSecureOrLoopback);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, handle);
  }
  return curl;
}

struct Download {
  CURL* handle;
  const HttpsClient::BodySink* sink;
  bool refused = false;  // not a 200, or the sink stopped
};

std::size_t pass(char* data, std::size_t size, std::size_t count, void* target) {
  auto* download = static_cast<Download*>(target);
  long status = 0;
  curl_easy_getinfo(download->handle, CURLINFO_RESPONSE_CODE, &status);
  const std::size_t bytes = size * count;
  if (status != 200 || !(*download->sink)(std::string_view(data, bytes))) {
    download->refused = true;
    return 0;  // makes libcurl abort the transfer
  }
  return bytes;
}

}  // namespace

std::optional<std::string> CurlHttpsClient::get(const HttpsGet& request) {
  std::unique_ptr<CURL, CurlDeleter> curl = startGet(request, trustedCaFile_, proxy());
  if (!curl) return std::nullopt;
  CURL* handle = curl.get();
  Body body;
  body.limit = request.maxBodyBytes;
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  // A conditional request's validators, as the kept copy had them.
  curl_slist* conditions = nullptr;
  if (isSendableHeaderValue(request.ifNoneMatch)) {
    conditions = curl_slist_append(conditions, ("If-None-Match: " + request.ifNoneMatch).c_str());
  }
  if (isSendableHeaderValue(request.ifModifiedSince)) {
    conditions = curl_slist_append(conditions, ("If-Modified-Since: " + request.ifModifiedSince).c_str());
  }
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> heldConditions(conditions, &curl_slist_free_all);
  if (conditions) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, conditions);
  if (!performInto(handle, body, request.failure)) return std::nullopt;
  if (request.head) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    request.head->status = static_cast<int>(status);
    const auto value = [handle](const char* name) {
      curl_header* found = nullptr;
      // The final answer's (the last request of a redirect chain).
      return curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &found) == CURLHE_OK ? std::string(found->value)
                                                                                      : std::string();
    };
    request.head->etag = value("ETag");
    request.head->lastModified = value("Last-Modified");
  }
  return std::move(body.text);
}

bool CurlHttpsClient::download(const HttpsGet& request, const BodySink& sink) {
  std::unique_ptr<CURL, CurlDeleter> curl = startGet(request, trustedCaFile_, proxy());
  if (!curl) return false;
  CURL* handle = curl.get();
  Download download{handle, &sink};
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &pass);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
  if (curl_easy_perform(handle) != CURLE_OK || download.refused) return false;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status == 200;  // also an empty 200; anything else never reached the sink
}

}  // namespace mivo::platform

namespace mivo::platform {

std::optional<HttpAnswer> CurlHttpsClient::post(const HttpPost& request) {
  initialiseCurl();

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  CURL* handle = curl.get();
  const std::string url = std::string(request.secure ? "https://" : "http://") + request.host +
                          ":" + std::to_string(request.port) + request.path;
  Body body;
  body.limit = request.maxBodyBytes;
  const std::string contentType = "Content-Type: " + request.contentType;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, contentType.c_str()), &curl_slist_free_all);
  // No "Expect: 100-continue" pause before larger bodies: the body goes at once.
  curl_slist_append(headers.get(), "Expect:");

  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, launcherUserAgent().c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, request.secure ? "https" : "http");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
  useProxy(handle, proxy());
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  if (trustedCaFile_) curl_easy_setopt(handle, CURLOPT_CAINFO, trustedCaFile_->c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request.body.size()));
  endWhenCancelled(handle, request.cancel);
  if (!performInto(handle, body, request.failure)) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return HttpAnswer{static_cast<int>(status), std::move(body.text)};
}

}  // namespace mivo::platform

namespace mivo::platform {

void CurlHttpsClient::setProxy(const ProxySetting& proxy) {
  std::lock_guard lock(proxyMutex_);
  proxy_ = proxy;
}

ProxySetting CurlHttpsClient::proxy() const {
  std::lock_guard lock(proxyMutex_);
  return proxy_;
}

}  // namespace mivo::platform
