/*
 * Takes accepted connections off the HTTP library's hands, reads each request whole on one reader
 * thread, and lets worker threads run the library's handlers on requests that are already
 * complete. The accept loop admits a socket or closes it, then passes it through arrived_ and
 * wakes the reader with a byte in a pipe. The reader collects bytes under a deadline and size
 * limits, then either answers with a refusal itself or queues the request in ready_ for a worker.
 * A slow sender therefore occupies a slot in the reader's list but no worker. One thread owns a
 * socket at a time, and whichever ends it must call release, close it and lower open_.
 */
#include "accounts/request_gate.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "accounts/client_address.h"
#include "accounts/request_head.h"
#include "accounts/account_service.h"

namespace mivo::accounts {
namespace {

using Clock = std::chrono::steady_clock;

// After a refusal the rest of what the client sends is read and dropped for a moment, so
// that closing does not reset the connection before the client has read the answer.
constexpr auto kDrainTime = std::chrono::seconds(2);
// Applies to each wait for room in the socket's buffer, not to the answer as a whole, so a client
// that keeps reading slowly can take longer in total.
constexpr int kWriteTimeoutMs = 5000;

// Runs each task at once on the caller's thread: the accept loop's "task" only hands the
// connection over.
class AtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// A socket's address and port, numeric (`which` is getpeername or getsockname).
void socketAddress(int socket, int (*which)(int, sockaddr*, socklen_t*), std::string& ip,
                   int& port) {
  // On failure ip and port stay as the caller set them; callers here that pass an empty string and
  // 0 get those back.
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (which(socket, reinterpret_cast<sockaddr*>(&where), &length) == 0 &&
      ::getnameinfo(reinterpret_cast<sockaddr*>(&where), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// The complete request as the gate read it, then the socket for the answer.
class BufferedStream final : public httplib::Stream {
 public:
  BufferedStream(int socket, std::string request) : socket_(socket), data_(std::move(request)) {}

  bool is_readable() const override { return at_ < data_.size(); }
  bool is_writable() const override { return true; }
  // Serves the stored bytes alone and never touches the socket. Once they are used up the count is
  // 0, which the parser takes as the end of the stream.
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t count = std::min(size, data_.size() - at_);
    std::copy_n(data_.data() + at_, count, ptr);
    at_ += count;
    return static_cast<ssize_t>(count);
  }
  // Sends everything or returns -1, never a partial count. The socket was made non-blocking on
  // arrival, so a full send buffer shows up as EAGAIN and is waited out with poll. MSG_NOSIGNAL
  // turns a vanished client into an error return instead of a SIGPIPE that would end the process.
  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t sent = ::send(socket_, ptr + done, size - done, MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<std::size_t>(sent);
      } else if (sent < 0 && errno == EINTR) {
        continue;
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd waiting{socket_, POLLOUT, 0};
        if (::poll(&waiting, 1, kWriteTimeoutMs) <= 0) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    socketAddress(socket_, ::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    socketAddress(socket_, ::getsockname, ip, port);
  }
  socket_t socket() const override { return socket_; }

 private:
  int socket_;
  std::string data_;
  std::size_t at_ = 0;
};

}  // namespace

// One connection in the reader's hands. A socket of -1 marks an entry that is finished or handed
// over and is erased at the end of the pass; headEnd stays 0 until an acceptable blank line is
// found. The deadline first limits the arrival of the whole request and, after a refusal, the
// draining.
struct GuardedServer::Reading {
  int socket;
  Clock::time_point deadline;
  std::string buffer;
  std::size_t headEnd = 0;  // past the blank line, once seen
  std::size_t bodyLength = 0;
  bool draining = false;  // refused: reading only to drop it
};

GuardedServer::GuardedServer(GateLimits limits) : limits_(limits) {
  new_task_queue = [] { return new AtOnce; };
  // SO_REUSEADDR alone (the library's default is SO_REUSEPORT, with which another program
  // of the same user could take the port alongside): its connections that this side ended,
  // waiting out TIME_WAIT, then do not keep the port from the next server for a minute.
  set_socket_options([this](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Kept so that bindTo can call listen on it again.
    listening_ = socket;
  });
  // The pipe must exist before the reader starts polling it. Non-blocking ends let the reader
  // empty it until read fails, and keep the accept loop from stalling on a full pipe, whose
  // waiting bytes will wake the reader anyway.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
  reader_ = std::thread([this] { readAll(); });
  for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
}

GuardedServer::~GuardedServer() {
  stop();
  stopping_ = true;
  const char byte = 0;
  // The reader may be in a poll with no timeout, so setting stopping_ alone would not wake it.
  [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
  readyChanged_.notify_all();
  reader_.join();
  for (std::thread& worker : workers_) worker.join();
  // The threads that use ready_ are joined by now, so no lock is needed. These requests arrived
  // whole but no worker took them, and they are closed unanswered.
  for (const Ready& ready : ready_) ::close(ready.socket);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

bool GuardedServer::bindTo(const std::string& host, int port) {
  if (!bind_to_port(host, port)) return false;
  // Listening again on a listening socket sets its queue; the system caps it (somaxconn).
  return listening_ < 0 || ::listen(listening_, SOMAXCONN) == 0;
}

// Waits for open connections to end, looking every 20 ms, and returns how many remain (0 when none
// do). It does not itself stop new ones from being admitted.
std::size_t GuardedServer::drain(Clock::time_point deadline) {
  while (open_.load() > 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return open_.load();
}

// Despite the name, an admitted socket is not closed here: it now belongs to the reader. A
// connection over a limit is closed without any HTTP answer.
bool GuardedServer::process_and_close_socket(socket_t sock) {
  if (open_.load() >= limits_.connections) {
    ++counts_.refused;
    ::close(sock);
    return false;
  }
  // One client cannot hold every slot: its connections beyond its share are closed at once.
  if (limits_.connectionsPerClient > 0) {
    std::string peer;
    int port = 0;
    socketAddress(sock, ::getpeername, peer, port);
    const std::string key = clientKey(peer);
    std::lock_guard lock(clientsMutex_);
    // The share is above zero here, so a refused client already has an entry and the lookup adds
    // no empty one.
    if (perClient_[key] >= limits_.connectionsPerClient) {
      ++counts_.refused;
      ::close(sock);
      return false;
    }
    ++perClient_[key];
    clientOf_[sock] = key;
  }
  // Counted before the handover, because the reader may finish the connection and lower open_ as
  // soon as it sees it.
  ++open_;
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard lock(mutex_);
    // The socket is queued before the byte is written. The reader empties the pipe before it takes
    // the list, so an arrival that misses one pass still leaves a byte to wake the next.
    arrived_.push_back(sock);
  }
  const char byte = 0;
  [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
  return true;
}

// A connection ends: its client's count goes down (before the socket's number is reused).
void GuardedServer::release(int socket) {
  std::lock_guard lock(clientsMutex_);
  const auto found = clientOf_.find(socket);
  // With no per-client limit nothing was recorded, so there is nothing to undo.
  if (found == clientOf_.end()) return;
  // Dropping the entry at zero keeps the map to clients that have a connection now.
  if (--perClient_[found->second] == 0) perClient_.erase(found->second);
  clientOf_.erase(found);
}

// Answers from the reader thread without a worker, then switches the entry to draining. The socket
// stays open: readAll closes it when the client ends its side or the new deadline passes.
void GuardedServer::refuse(Reading& reading, int status, const char* reason, const char* message) {
  ++counts_.refused;
  const std::string body = refusalBody(message);
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // Runs on the reader thread, so a slow callback delays reading for all connections.
  if (onRefusal_) {
    std::string peer;
    int port = 0;
    socketAddress(reading.socket, ::getpeername, peer, port);
    onRefusal_(status, peer);
  }
  // Small enough for the socket's buffer: sent without waiting.
  [[maybe_unused]] const auto sent = ::send(reading.socket, answer.data(), answer.size(), MSG_NOSIGNAL);
  ::shutdown(reading.socket, SHUT_WR);
  reading.draining = true;
  reading.buffer.clear();
  reading.buffer.shrink_to_fit();
  reading.deadline = Clock::now() + kDrainTime;
}

void GuardedServer::readAll() {
  std::vector<Reading> readings;
  std::vector<pollfd> polled;
  char chunk[16 * 1024];
  // release comes before close because clientOf_ is keyed by the socket number, which the system
  // may give to a new connection once closed.
  const auto finish = [&](Reading& reading) {
    release(reading.socket);
    ::close(reading.socket);
    reading.socket = -1;
    --open_;
  };
  while (!stopping_) {
    const auto now = Clock::now();
    int timeout = -1;  // until the nearest deadline
    for (const Reading& reading : readings) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reading.deadline - now);
      // The cast drops the fraction, so 12.7 ms left becomes 12, and adding 1 waits 13. Without it
      // the last fraction of a millisecond would be a busy loop of zero timeouts.
      const int wait = std::max(0, static_cast<int>(left.count()) + 1);
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    // The pipe takes slot 0, so polled[i] belongs to readings[i - 1]. Arrivals are appended and
    // entries erased only after polling, which keeps the two aligned through the pass.
    polled.assign(1, pollfd{wake_[0], POLLIN, 0});
    for (const Reading& reading : readings) polled.push_back(pollfd{reading.socket, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;

    if (polled[0].revents != 0) {
      while (::read(wake_[0], chunk, sizeof chunk) > 0) {
      }
      std::lock_guard lock(mutex_);
      for (const int socket : arrived_) {
        // The deadline is set once for head and body together; bytes that trickle in do not extend
        // it.
        readings.push_back(Reading{socket, Clock::now() + limits_.deadline, {}, 0, 0, false});
      }
      arrived_.clear();
    }
    for (std::size_t i = 1; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      Reading& reading = readings[i - 1];
      bool closed = false;
      for (;;) {
        const ssize_t got = ::recv(reading.socket, chunk, sizeof chunk, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          closed = true;
          break;
        }
        if (got < 0) break;
        if (reading.draining) continue;
        // Never more than the head and body limits allow, whatever is sent.
        const std::size_t room = limits_.headBytes + limits_.bodyBytes - reading.buffer.size();
        reading.buffer.append(chunk, std::min(room, static_cast<std::size_t>(got)));
        if (room <= static_cast<std::size_t>(got)) break;
      }
      if (!reading.draining && reading.headEnd == 0) {
        const std::size_t blank = reading.buffer.find("\r\n\r\n");
        // The blank line itself must fit in the head limit. With headBytes at 8192, one found at
        // 8190 would end at 8194, so the branch below refuses with 431.
        if (blank != std::string::npos && blank + 4 <= limits_.headBytes) {
          reading.headEnd = blank + 4;
          const Verdict verdict =
              judgeHead(std::string_view(reading.buffer).substr(0, reading.headEnd),
                        HeadLimits{limits_.headerLines, limits_.bodyBytes});
          if (verdict.status != 0) {
            refuse(reading, verdict.status, verdict.reason, verdict.message);
          } else {
            reading.bodyLength = verdict.bodyLength;
          }
        } else if (reading.buffer.size() >= limits_.headBytes) {
          refuse(reading, 431, "Request Header Fields Too Large", "Слишком длинные заголовки");
        }
      }
      if (!reading.draining && reading.headEnd != 0 &&
          reading.buffer.size() >= reading.headEnd + reading.bodyLength) {
        // Bytes past the declared body are cut off: a head of 200 and a body of 50 keep 250 bytes
        // even if 260 came.
        reading.buffer.resize(reading.headEnd + reading.bodyLength);
        {
          std::lock_guard lock(mutex_);
          ready_.push_back(Ready{reading.socket, std::move(reading.buffer)});
        }
        readyChanged_.notify_one();
        reading.socket = -1;  // the worker's now
        // Skips the closed check on purpose: a client that sent its whole request and then shut
        // its sending side still gets its answer.
        continue;
      }
      if (closed) finish(reading);
    }
    const auto later = Clock::now();
    for (Reading& reading : readings) {
      if (reading.socket < 0 || reading.deadline > later) continue;
      if (reading.draining) {
        finish(reading);
      } else {
        // A timeout is counted here and again among the refusals, by refuse.
        ++counts_.timedOut;
        refuse(reading, 408, "Request Timeout", "Запрос не пришёл целиком вовремя");
      }
    }
    std::erase_if(readings, [](const Reading& reading) { return reading.socket < 0; });
  }
  // On stopping, requests still being read are closed without an answer.
  for (Reading& reading : readings) finish(reading);
}

void GuardedServer::work() {
  for (;;) {
    Ready ready;
    {
      std::unique_lock lock(mutex_);
      readyChanged_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
      // Tested before the queue, so stopping leaves waiting requests to the destructor; one
      // already being processed is finished first.
      if (stopping_) return;
      ready = std::move(ready_.front());
      ready_.pop_front();
    }
    BufferedStream stream(ready.socket, std::move(ready.request));
    bool closed = false;
    // The true asks for the connection to be closed after this answer: each connection carries one
    // request, as nothing reads the socket for a second.
    process_request(stream, true, closed, nullptr);
    ::shutdown(ready.socket, SHUT_WR);
    release(ready.socket);
    ::close(ready.socket);
    --open_;
  }
}

}  // namespace mivo::accounts
