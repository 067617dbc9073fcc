// The HTTP(S) client port: one GET (the status document, the update manifest), one
// download (an update) or one POST (the account service) on a fresh client and connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/proxy_setting.h"

namespace mivo::platform {

// Ends requests under way from another thread: a request given a signal that has fired
// ends as no answer (libcurl notices within about a second, WinHTTP at once).
class CancelSignal {
 public:
  void fire() { fired_.store(true); }
  bool fired() const { return fired_.load(); }

 private:
  std::atomic<bool> fired_{false};
};

// What a GET's final answer said of itself: its status code and its validators.
struct GetAnswerHead {
  int status = 0;
  std::string etag;
  std::string lastModified;
};

struct HttpsGet {
  bool secure = true;  // https, or plain http (only ever to a loopback host)
  std::string host;
  int port = 443;
  std::string path;
  // One limit for the whole exchange: connection, TLS, request, redirects and body.
  std::chrono::milliseconds timeLimit{3000};
  int maxRequests = 10;  // the first request and its redirects together
  std::size_t maxBodyBytes = 64 * 1024;
  // True: a redirect is followed only to https, or to plain http on this machine (the
  // tests' servers); anything else is no answer, and is never connected to.
  bool redirectsStaySecure = false;
  const CancelSignal* cancel = nullptr;  // none: runs to its answer or its time limit
  // When no answer came, set to what went wrong, for the log.
  std::string* failure = nullptr;
  // A conditional request (a feed kept between fetches): the kept copy's validators, sent
  // as If-None-Match and If-Modified-Since when not empty (and when they hold only
  // printable ASCII; anything else is left out).
  std::string ifNoneMatch;
  std::string ifModifiedSince;
  // When an answer came (a 304 too, with an empty body): set to its head.
  GetAnswerHead* head = nullptr;
};

// A header value fit to be sent as it is: printable ASCII, at most 1,024 bytes.
bool isSendableHeaderValue(std::string_view value);

// A POST to a service of the launcher's own: no redirects, no cookies.
struct HttpPost {
  bool secure = true;  // https (verified as for GET) or plain http
  std::string host;
  int port = 443;
  std::string path;
  std::string contentType;
  std::string body;
  std::chrono::milliseconds timeLimit{10000};  // the whole exchange
  std::size_t maxBodyBytes = 1024 * 1024;
  const CancelSignal* cancel = nullptr;  // none: runs to its answer or its time limit
  // When no answer came, set to what went wrong (refused, timed out, the certificate),
  // for the log.
  std::string* failure = nullptr;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
};

class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  // The body of the final answer, whatever its status code (gzip decoded), or no value
  // when no answer arrived: name, connection, TLS or certificate failure, time limit,
  // too many redirects, or a body longer than allowed. Certificates and host names are
  // verified; the proxy set (none until one is) is used; HTTP/1.1 only; no cookies.
  virtual std::optional<std::string> get(const HttpsGet& request) = 0;
  // The answer's status code and body (as sent: no decoding), or no value when none
  // arrived: connection, TLS or certificate failure, time limit, or a body longer than
  // allowed. A redirect is an answer like any other.
  virtual std::optional<HttpAnswer> post(const HttpPost& request) = 0;

  // Receives a download's body piece by piece; false stops the transfer.
  using BodySink = std::function<bool(std::string_view piece)>;
  // Hands the body of the final answer to `sink` as it arrives (as sent: no decoding; no
  // gzip asked for), redirects followed as for get. True only when the answer was a 200,
  // the whole body arrived within the time limit and `sink` took every piece; `sink` is
  // never called for any other answer, nor after download has returned.
  virtual bool download(const HttpsGet& request, const BodySink& sink) = 0;

  // The proxy every later request goes through, from any thread (none until set: a
  // client starts without one). A client that cannot take it leaves it unused.
  virtual void setProxy(const ProxySetting& proxy) { static_cast<void>(proxy); }
};

}  // namespace mivo::platform
