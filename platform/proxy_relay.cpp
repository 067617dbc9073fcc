/*
 * Listens on a loopback port and passes each client connection on through an upstream HTTP or
 * SOCKS5 proxy, adding the sign-in that the client itself need not know. One thread accepts; each
 * client then gets a detached thread, which reads the request head, opens a tunnel to the named
 * host, sends on what the client has already sent, and copies bytes both ways until one side ends.
 * Host names in requests are handed to the proxy unresolved; only the proxy's own name is looked
 * up here. The handshake steps wait with a time limit, the copying without one.
 */
#include "platform/proxy_relay.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/diagnostic.h"

namespace mivo::platform {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket socket) { ::closesocket(socket); }
int pollSockets(pollfd* sockets, unsigned long count, int timeoutMs) { return ::WSAPoll(sockets, count, timeoutMs); }
constexpr int kSendFlags = 0;
using Length = int;  // what send, recv and connect take
using AddressLength = int;
bool startSockets() {
  // One thread starts Winsock while others wait for it. The outcome is kept, so a failure is not
  // tried again.
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}
#else
using Socket = int;
const Socket kNoSocket = -1;
void closeSocket(Socket socket) { ::close(socket); }
int pollSockets(pollfd* sockets, unsigned long count, int timeoutMs) {
  return ::poll(sockets, static_cast<nfds_t>(count), timeoutMs);
}
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed peer is an error, not a signal
using Length = std::size_t;
using AddressLength = socklen_t;
bool startSockets() { return true; }
#endif

// This runs anew for each wait, not once for a whole head or answer.
constexpr int kHandshakeMs = 10000;       // the client's request head, the proxy's answers
constexpr std::size_t kMostHeadBytes = 16 * 1024;

bool sendAll(Socket socket, std::string_view bytes) {
  // One send may take only a part: if 4 of 10 bytes go, the next round sends the last 6.
  while (!bytes.empty()) {
    const auto sent = ::send(socket, bytes.data(), static_cast<Length>(bytes.size()), kSendFlags);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Up to `most` bytes, waiting at most the handshake's time; empty when none came.
std::string receiveSome(Socket socket, std::size_t most) {
  pollfd waiting{socket, POLLIN, 0};
  // A timeout, an error and a closed connection all come out as empty, which callers treat as
  // failure.
  if (pollSockets(&waiting, 1, kHandshakeMs) <= 0) return {};
  std::string bytes(most, '\0');
  const auto got = ::recv(socket, bytes.data(), static_cast<Length>(most), 0);
  if (got <= 0) return {};
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// Exactly `count` bytes, or none.
std::optional<std::string> receiveExactly(Socket socket, std::size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    // Asks for no more than is missing: bytes behind a SOCKS5 answer already belong to the tunnel
    // and must stay in the socket.
    const std::string more = receiveSome(socket, count - bytes.size());
    if (more.empty()) return std::nullopt;
    bytes += more;
  }
  return bytes;
}

// A head ("...\r\n\r\n"), and whatever came after it in `rest`; none when it did not come.
std::optional<std::string> receiveHead(Socket socket, std::string& rest) {
  std::string bytes;
  for (;;) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end != std::string::npos) {
      // "GET / HTTP/1.1\r\n\r\nabc" has its end at 14, so the head is the first 18 bytes and
      // `rest` is "abc".
      rest = bytes.substr(end + 4);
      return bytes.substr(0, end + 4);
    }
    if (bytes.size() > kMostHeadBytes) return std::nullopt;
    const std::string more = receiveSome(socket, 4096);
    if (more.empty()) return std::nullopt;
    bytes += more;
  }
}

Socket connectTo(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return kNoSocket;
  Socket socket = kNoSocket;
  // Tries the resolver's addresses in order until one connects. A failed socket is closed and set
  // back to kNoSocket, which also keeps the loop going.
  for (addrinfo* at = found; at && socket == kNoSocket; at = at->ai_next) {
    socket = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (socket == kNoSocket) continue;
    if (::connect(socket, at->ai_addr, static_cast<AddressLength>(at->ai_addrlen)) != 0) {
      closeSocket(socket);
      socket = kNoSocket;
    }
  }
  ::freeaddrinfo(found);
  return socket;
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    // The cast to an unsigned byte keeps values above 127 from spreading their sign over the
    // group. "Ma" is 0x4D6100, cut into 19, 22 and 4, so it gives "TWE=", the last place padded.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
    if (left > 2) group |= static_cast<std::uint8_t>(bytes[at + 2]);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

std::string hostPort(const std::string& host, int port) {
  // An IPv6 address needs brackets to set its colons apart from the port's: "::1" and 443 give
  // "[::1]:443".
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// A tunnel to host:port through the player's proxy, or none with the reason.
Socket openTunnel(const ProxySetting& proxy, const std::string& host, int port, std::string& why) {
  const Socket socket = connectTo(proxy.host, proxy.port);
  if (socket == kNoSocket) {
    why = "the proxy cannot be reached";
    return kNoSocket;
  }
  // Failures after the connection go through here, so a caller that gets kNoSocket has nothing to
  // close.
  const auto fail = [&](const char* reason) {
    why = reason;
    closeSocket(socket);
    return kNoSocket;
  };
  if (proxy.scheme == "http") {
    std::string request = "CONNECT " + hostPort(host, port) + " HTTP/1.1\r\nHost: " + hostPort(host, port) + "\r\n";
    if (!proxy.user.empty()) request += "Proxy-Authorization: Basic " + base64(proxy.user + ":" + proxy.password) + "\r\n";
    std::string rest;
    if (!sendAll(socket, request + "\r\n")) return fail("the proxy closed the connection");
    const auto answer = receiveHead(socket, rest);
    if (!answer) return fail("the proxy did not answer");
    // In "HTTP/1.1 200" the status takes places 9 to 11, so an answer needs at least 12 bytes
    // before it is compared.
    if (answer->rfind("HTTP/1.", 0) != 0 || answer->size() < 12 || answer->compare(9, 3, "200") != 0) {
      // 407, or 401 as some proxies (tinyproxy) answer a wrong password.
      const bool signInRefused =
          answer->size() >= 12 && (answer->compare(9, 3, "407") == 0 || answer->compare(9, 3, "401") == 0);
      return fail(signInRefused ? "the proxy refused the sign-in" : "the proxy refused the tunnel");
    }
    return socket;
  }
  // SOCKS5: the method (a user name and password, or none), then the host by its name.
  const bool signIn = !proxy.user.empty();
  // Version 5, one method offered, and the method: 2 for a name and password, 0 for none. The
  // explicit length is needed because a zero byte would otherwise end the string.
  if (!sendAll(socket, signIn ? std::string("\x05\x01\x02", 3) : std::string("\x05\x01\x00", 3))) {
    return fail("the proxy closed the connection");
  }
  const auto method = receiveExactly(socket, 2);
  // With one method offered, the proxy must pick that one; any other answer means that it was not
  // accepted.
  if (!method || (*method)[0] != 5 || static_cast<std::uint8_t>((*method)[1]) != (signIn ? 2 : 0)) {
    return fail("the proxy takes none of the ways to sign in offered");
  }
  if (signIn) {
    if (proxy.user.size() > 255 || proxy.password.size() > 255) return fail("the sign-in is too long for SOCKS5");
    std::string hello("\x01", 1);
    hello += static_cast<char>(proxy.user.size());
    hello += proxy.user;
    hello += static_cast<char>(proxy.password.size());
    hello += proxy.password;
    const auto accepted = sendAll(socket, hello) ? receiveExactly(socket, 2) : std::nullopt;
    if (!accepted || (*accepted)[1] != 0) return fail("the proxy refused the sign-in");
  }
  if (host.size() > 255) return fail("the host name is too long for SOCKS5");
  std::string connect("\x05\x01\x00\x03", 4);
  connect += static_cast<char>(host.size());
  connect += host;
  // The port goes high byte first: 443 is sent as 1, 187.
  connect += static_cast<char>((port >> 8) & 0xff);
  connect += static_cast<char>(port & 0xff);
  const auto reply = sendAll(socket, connect) ? receiveExactly(socket, 4) : std::nullopt;
  if (!reply || (*reply)[0] != 5) return fail("the proxy did not answer");
  if ((*reply)[1] != 0) return fail("the proxy could not reach the host");
  // The address it bound, read and dropped.
  std::size_t bound = 0;
  if ((*reply)[3] == 1) bound = 4 + 2;
  if ((*reply)[3] == 4) bound = 16 + 2;
  if ((*reply)[3] == 3) {
    const auto length = receiveExactly(socket, 1);
    if (!length) return fail("the proxy did not answer");
    bound = static_cast<std::uint8_t>((*length)[0]) + 2u;
  }
  // `bound` is still 0 for an unknown address type, whose length cannot be told. The address has
  // to be read to its end, or its bytes would reach the client as the host's first data.
  if (bound == 0 || !receiveExactly(socket, bound)) return fail("the proxy did not answer");
  return socket;
}

// Bytes both ways until either side ends.
void pump(Socket a, Socket b) {
  char buffer[16 * 1024];
  for (;;) {
    pollfd sockets[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (pollSockets(sockets, 2, -1) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hangup or an error also sets revents; recv then gives what is left or reports the end,
      // which stops both directions. The sockets stay open for serve to close.
      if (sockets[i].revents == 0) continue;
      const Socket from = i == 0 ? a : b;
      const Socket to = i == 0 ? b : a;
      const auto got = ::recv(from, buffer, sizeof buffer, 0);
      if (got <= 0 || !sendAll(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return;
    }
  }
}

// One client connection: its request read, the tunnel opened, the bytes passed on.
void serve(Socket client, ProxySetting proxy) {
  std::string rest;
  const auto head = receiveHead(client, rest);
  const auto refuse = [&] {
    sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeSocket(client);
  };
  if (!head) return closeSocket(client);
  const std::size_t lineEnd = head->find("\r\n");
  const std::string line = head->substr(0, lineEnd);
  const std::size_t space = line.find(' ');
  // Without a first space, `space + 1` wraps to 0 and this search finds nothing either, so the
  // check below catches both cases.
  const std::size_t secondSpace = line.find(' ', space + 1);
  if (space == std::string::npos || secondSpace == std::string::npos) return refuse();
  const std::string method = line.substr(0, space);
  const std::string target = line.substr(space + 1, secondSpace - space - 1);
  std::string authority = target;
  std::string forward;  // what goes into the tunnel first
  if (method != "CONNECT") {
    // A plain request for an http:// address: into a tunnel to its host, in origin form.
    if (!target.starts_with("http://")) return refuse();
    const std::size_t slash = target.find('/', 7);
    authority = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    if (authority.find(':') == std::string::npos || authority.back() == ']') authority += ":80";
    forward = method + " " + (slash == std::string::npos ? std::string("/") : target.substr(slash)) +
              line.substr(secondSpace) + head->substr(lineEnd) + rest;
  } else {
    forward = rest;
  }
  // The last colon is the port's, even behind an IPv6 address.
  const std::size_t colon = authority.rfind(':');
  std::string host = authority.substr(0, colon);
  if (host.starts_with("[") && host.ends_with("]")) host = host.substr(1, host.size() - 2);
  const std::string portText = colon == std::string::npos ? "" : authority.substr(colon + 1);
  // At most five digits, and digits only, so std::stoi below can neither throw nor overflow.
  if (host.empty() || portText.empty() || portText.size() > 5 ||
      portText.find_first_not_of("0123456789") != std::string::npos) {
    return refuse();
  }
  std::string why;
  const Socket tunnel = openTunnel(proxy, host, std::stoi(portText), why);
  if (tunnel == kNoSocket) {
    diagnose({"proxy: ", describeProxy(proxy), ": ", why});
    return refuse();
  }
  // CONNECT is answered only once the tunnel stands, so a failure could still be told as 502. A
  // plain request gets its answer from the host itself.
  const bool ready = method == "CONNECT" ? sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") : true;
  if (ready && (forward.empty() || sendAll(tunnel, forward))) pump(client, tunnel);
  closeSocket(tunnel);
  closeSocket(client);
}

}  // namespace

std::unique_ptr<ProxyRelay> ProxyRelay::start(const ProxySetting& upstream, std::string& why) {
  if (!startSockets()) {
    why = "no sockets";
    return nullptr;
  }
  const Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener == kNoSocket) {
    why = "no socket";
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname reads back which it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    closeSocket(listener);
    why = "cannot listen on this machine";
    return nullptr;
  }
  return std::unique_ptr<ProxyRelay>(
      new ProxyRelay(upstream, static_cast<std::intptr_t>(listener), ntohs(address.sin_port)));
}

ProxyRelay::ProxyRelay(ProxySetting upstream, std::intptr_t listener, int port)
    : upstream_(std::move(upstream)), listener_(listener), port_(port) {
  // Started last, when the members that the thread reads from the initialiser list are set.
  acceptor_ = std::thread([this] { acceptAll(); });
}

ProxyRelay::~ProxyRelay() {
  // The order matters: the acceptor sees the flag within about 200 ms, is joined, and only then is
  // the listener closed, so it never polls a closed socket. Clients already being served are not
  // waited for.
  stopping_ = true;
  acceptor_.join();
  closeSocket(static_cast<Socket>(listener_));
}

void ProxyRelay::acceptAll() {
  const auto listener = static_cast<Socket>(listener_);
  while (!stopping_) {
    // Woken every so often to see whether it should stop.
    pollfd waiting{listener, POLLIN, 0};
    if (pollSockets(&waiting, 1, 200) <= 0) continue;
    const Socket client = ::accept(listener, nullptr, nullptr);
    if (client == kNoSocket) continue;
    // The thread gets its own copy of the proxy setting, since it may outlive this object, and it
    // closes `client` itself.
    std::thread(serve, client, upstream_).detach();
  }
}

}  // namespace mivo::platform
