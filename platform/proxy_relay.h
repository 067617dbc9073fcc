// A proxy of the launcher's own on a loopback port, for a client that speaks only to an
// HTTP proxy without a sign-in (WinHTTP: no SOCKS5 at all, and under Wine no sign-in for its
// CONNECT). It takes each request the client sends it (a CONNECT host:port, or a plain
// request for an http:// address), opens a tunnel to that host through the player's proxy
// (HTTP CONNECT with a Basic sign-in, or SOCKS5 with a user name and password, RFC 1928 and
// 1929, the host name passed on for the proxy to resolve), and passes the bytes both ways.
// Only this machine can connect to it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/proxy_setting.h"

namespace mivo::platform {

class ProxyRelay {
 public:
  // Listening on 127.0.0.1 at a port of the system's choosing; none (with the reason) when
  // it cannot.
  static std::unique_ptr<ProxyRelay> start(const ProxySetting& upstream, std::string& why);
  ~ProxyRelay();  // no more connections; the tunnels open end on their own
  ProxyRelay(const ProxyRelay&) = delete;
  ProxyRelay& operator=(const ProxyRelay&) = delete;

  int port() const { return port_; }

 private:
  ProxyRelay(ProxySetting upstream, std::intptr_t listener, int port);
  void acceptAll();

  ProxySetting upstream_;
  std::intptr_t listener_;
  int port_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
};

}  // namespace mivo::platform
