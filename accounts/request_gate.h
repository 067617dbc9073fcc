// The HTTP server in front of the account service: cpp-httplib's request handling behind a
// gate of our own. The library reads each request on a worker thread with a deadline per
// read only, so a client that trickles a header line every few seconds holds a worker for
// as long as it likes, and it decodes a compressed or chunked body before its size is
// known. Here one thread reads every connection's request without blocking, within a
// deadline for the whole request, refuses what the service never takes (a coded or chunked
// body, a body without a length or over the limit, too many or too long header lines), and
// hands only complete requests to the workers. A slow client costs a buffer, never a worker.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mivo::accounts {

struct GateLimits {
  std::chrono::milliseconds deadline{5000};  // the request line, headers and body
  std::size_t headBytes = 8 * 1024;          // request line and headers together
  std::size_t headerLines = 50;
  std::size_t bodyBytes = 16 * 1024;
  std::size_t connections = 500;  // read or waiting for a worker at once; more are closed
  // Of those, from one client (an address, an IPv6 /64) at once; 0: no such limit (behind a
  // proxy, whose own limit counts the players: every connection is the proxy's).
  std::size_t connectionsPerClient = 32;
  int workers = 8;
};

// What the gate refused, for the metrics.
struct GateCounts {
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> timedOut{0};
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(GateLimits limits = {});
  ~GuardedServer() override;

  // bind_to_port, then a queue of waiting connections as long as the system allows:
  // Debian's library listens with a queue of 5, so a burst of more (sign-ins at the top of
  // the hour, a proxy opening connections at once) had its SYNs dropped and retried a
  // second later.
  bool bindTo(const std::string& host, int port);
  const GateCounts& counts() const { return counts_; }
  // After stop(): the connections taken before are read and answered as usual; waits until
  // none is left or `deadline` has passed, and gives how many were left.
  std::size_t drain(std::chrono::steady_clock::time_point deadline);
  // Told of each request the gate refused, with its status and the peer's address; set
  // before listening.
  void onRefusal(std::function<void(int status, const std::string& peer)> tell) {
    onRefusal_ = std::move(tell);
  }

 private:
  struct Reading;
  struct Ready {
    int socket;
    std::string request;  // head and body, exactly
  };

  // Called by the library's accept loop (through a queue that runs it at once): the new
  // connection goes to the reading thread.
  bool process_and_close_socket(socket_t sock) override;
  void readAll();
  void work();
  // The answer to a request the gate refused, as JSON like every other answer.
  void refuse(Reading& reading, int status, const char* reason, const char* message);

  GateLimits limits_;
  GateCounts counts_;
  std::function<void(int, const std::string&)> onRefusal_;
  int wake_[2] = {-1, -1};  // a pipe: new connections, or the end
  int listening_ = -1;      // the socket bind_to_port made
  std::mutex mutex_;
  std::vector<int> arrived_;
  std::deque<Ready> ready_;
  std::condition_variable readyChanged_;
  std::atomic<std::size_t> open_{0};
  // Open connections by client key (connectionsPerClient), and each socket's key.
  void release(int socket);
  std::mutex clientsMutex_;
  std::map<std::string, std::size_t> perClient_;
  std::map<int, std::string> clientOf_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  std::vector<std::thread> workers_;
};

}  // namespace mivo::accounts
