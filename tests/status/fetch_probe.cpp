// Lets the fetch tests drive the real HTTPS client of the platform it is built for:
//   fetch_probe CA-FILE HOST:PORT[,HOST:PORT...]...
// prints, for each target (the main address, then mirrors), the count the status fetch
// gives (0 when it failed) and the milliseconds it took;
//   fetch_probe CA-FILE post URL PATH BODY-HEX...
// prints, for each request, "answer <index of the URL that answered> <JSON>" or
// "rejected <why>" as accountRequest gives it, and the milliseconds it took; URL may be a
// comma-separated list of mirrors.
//   fetch_probe CA-FILE update URL...
// prints, for each address, "get <body>|none download <bytes>|none" as the launcher's own
// update requests (the manifest, the file) fetch it.
//   fetch_probe CA-FILE crash URL FOLDER
// sends the crash reports in FOLDER to the receiver at URL as a launcher whose player said
// yes does ("Probe Launcher" 9.8.7, all sampled, five a day), and prints "sent N".
//   fetch_probe CA-FILE news URL ROUNDS
// prints, for each of ROUNDS fetches of the news feed at URL, "round N changed" (a new
// copy, then kept as the page keeps a good one) or "round N unchanged".
// CA-FILE (PEM) is the tests' own certificate authority, trusted for this run only.
// MIVO_FETCH_PROXY (and _USER, _PASSWORD) sends every request through a proxy;
// MIVO_FETCH_RELAY (natively) through the launcher's own relay to it, as WinHTTP goes.
#include <chrono>
#include <optional>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/news_feed.h"
#include "tests/support/memory_session_store.h"
#include "host/account_request.h"
#include "platform/proxy_relay.h"
#include "status/online_count.h"
#include "update/manifest.h"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#include "platform/win32/win32_file_system.h"
#include "platform/win32/winhttp_client.h"

namespace {
// Trust the test authority the Windows way: the current user's root store, which in a
// test's own Wine prefix lasts for that run only.
bool trust(const std::string& pemFile) {
  std::ifstream in(pemFile, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (!::CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                              nullptr)) {
    return false;
  }
  std::string der(size, '\0');
  ::CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER,
                         reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  HCERTSTORE root = ::CertOpenSystemStoreW(0, L"ROOT");
  if (!root) return false;
  const BOOL added = ::CertAddEncodedCertificateToStore(
      root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size,
      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  ::CertCloseStore(root, 0);
  return added;
}
}  // namespace
#else
#include "platform/posix/curl_https_client.h"
#include "platform/posix/posix_file_system.h"
#endif
#include "host/crash_reporter.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fetch_probe CA-FILE HOST:PORT...\n");
    return 2;
  }
#ifdef _WIN32
  if (!trust(argv[1])) {
    std::fprintf(stderr, "fetch_probe: cannot trust %s\n", argv[1]);
    return 1;
  }
  mivo::platform::win32::WinHttpClient client;
#else
  mivo::platform::CurlHttpsClient client{std::string(argv[1])};
#endif
  // MIVO_FETCH_PROXY: every request through that proxy ("http://host:port",
  // "socks5://host:port", "system" or "none"), with MIVO_FETCH_PROXY_USER and
  // MIVO_FETCH_PROXY_PASSWORD when given.
  if (const char* proxy = std::getenv("MIVO_FETCH_PROXY"); proxy && *proxy) {
    auto setting = mivo::platform::parseProxyAddress(proxy);
    if (!setting) {
      std::fprintf(stderr, "fetch_probe: not a proxy: %s\n", proxy);
      return 2;
    }
    if (const char* user = std::getenv("MIVO_FETCH_PROXY_USER")) setting->user = user;
    if (const char* password = std::getenv("MIVO_FETCH_PROXY_PASSWORD")) setting->password = password;
#ifndef _WIN32
    // MIVO_FETCH_RELAY: through the relay the Windows launcher uses, here too.
    static std::unique_ptr<mivo::platform::ProxyRelay> relay;
    if (std::getenv("MIVO_FETCH_RELAY")) {
      std::string why;
      relay = mivo::platform::ProxyRelay::start(*setting, why);
      if (!relay) {
        std::fprintf(stderr, "fetch_probe: no relay: %s\n", why.c_str());
        return 1;
      }
      setting = mivo::platform::parseProxyAddress("http://127.0.0.1:" + std::to_string(relay->port()));
    }
#endif
    client.setProxy(*setting);
  }
  if (std::string(argv[2]) == "post") {
    for (int i = 3; i + 2 < argc; i += 3) {
      // A comma-separated list: the main address, then mirrors (a stagger of 2 s).
      mivo::host::AccountReach service(
          mivo::host::parseServiceUrls(argv[i]).value_or(std::vector<mivo::host::ServiceAddress>{{}}),
          nullptr);
      const std::string hex = argv[i + 2];
      std::string body;
      for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        body.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
      }
      const auto started = std::chrono::steady_clock::now();
      const auto [answer, error] = mivo::host::accountRequest(client, service, argv[i + 1], body);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      if (error.message.empty()) {
        std::printf("answer %zu %s\n", service.reach().current(), answer.c_str());
      } else {
        std::printf("rejected %s\n", error.message.c_str());
      }
      std::printf("ms %lld\n", static_cast<long long>(took.count()));
      std::fflush(stdout);
    }
    return 0;
  }
  if (std::string(argv[2]) == "crash" && argc == 5) {
#ifdef _WIN32
    mivo::platform::win32::Win32FileSystem files;
#else
    mivo::platform::PosixFileSystem files;
#endif
    mivo::testing::MemorySessionStore store;
    const auto address = mivo::update::updateTarget(argv[3]);
    if (!address) return 2;
    mivo::host::CrashReporter reporter(mivo::host::CrashReceiver{*address, 100, 5}, files, argv[4], &store, client,
                                       {"Probe Launcher", "9.8.7", std::string(mivo::update::kUpdatePlatform), {}, 100},
                                       [] { return std::uint64_t{424242}; }, [] { return std::int64_t{1800000000}; });
    reporter.answer("yes");
    std::printf("sent %d\n", reporter.sendPending());
    return 0;
  }
  if (std::string(argv[2]) == "news" && argc == 5) {
    mivo::testing::MemorySessionStore store;  // as the data folder keeps it
    mivo::host::NewsFeed news(mivo::update::updateTarget(argv[3]), client, &store);
    for (int round = 0; round < std::atoi(argv[4]); ++round) {
      const bool changed = news.fetch().has_value();
      if (changed) news.keepFetched();
      std::printf("round %d %s\n", round, changed ? "changed" : "unchanged");
      std::fflush(stdout);
    }
    return 0;
  }
  if (std::string(argv[2]) == "update") {
    for (int i = 3; i < argc; ++i) {
      const auto target = mivo::update::updateTarget(argv[i]);
      mivo::platform::HttpsGet request;
      if (target) {
        request.secure = target->secure;
        request.host = target->host;
        request.port = target->port;
        request.path = target->path;
      }
      request.redirectsStaySecure = true;
      const auto got = client.get(request);
      std::string downloaded;
      const bool complete = client.download(request, [&downloaded](std::string_view piece) {
        downloaded.append(piece);
        return true;
      });
      std::printf("get %s download %s\n", got ? got->c_str() : "none",
                  complete ? downloaded.c_str() : "none");
      std::fflush(stdout);
    }
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    // HOST:PORT, or several of them comma-separated: the main address, then mirrors.
    const std::string target = argv[i];
    const auto started = std::chrono::steady_clock::now();
    mivo::status::StatusService service(mivo::status::statusAddresses(target), nullptr);
    const long long count = service.fetch(client).count.value_or(0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::printf("%s %lld %lld\n", target.c_str(), count, static_cast<long long>(took.count()));
    std::fflush(stdout);
  }
  return 0;
}
