/*
 * Carries out the file, lock and restart steps of an update. A new file is created, written and
 * finished, which puts its bytes on the disk, so that a rename can then move it into place; one
 * dropped unfinished deletes itself. A lock lasts as long as the object that holds its descriptor.
 * For the restart, the old process passes its id to its child, and the child polls its parent's id
 * until that process has gone or the time is up.
 */
#include "platform/posix/posix_update_system.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <string_view>
#include <thread>

#include "platform/diagnostic.h"
#include "platform/posix/posix_file_system.h"

extern char** environ;

namespace mivo::platform {
namespace {

constexpr std::string_view kSuccessorFlag = "--after-update=";

// "/opt/a/b" gives "/opt/a", "/b" gives "/", and a plain "b" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is on the disk once its folder is.
bool syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

class PosixNewFile final : public NewFile {
 public:
  PosixNewFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixNewFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!finished_) ::unlink(path_.c_str());
  }
  bool write(std::string_view bytes) override { return writeAll(fd_, bytes); }
  bool finish() override {
    const bool synced = ::fsync(fd_) == 0;
    // Closed even when the sync failed. The -1 then keeps the destructor from closing a number
    // that may already belong to another file.
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    finished_ = synced && closed;
    return finished_;
  }

 private:
  std::string path_;
  int fd_;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<NewFile> PosixUpdateSystem::create(const std::string& path) {
  ::unlink(path.c_str());  // a leftover (or a link someone put there) is never written through
  // An executable once in place: 0755 less the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixNewFile>(path, fd);
}

bool PosixUpdateSystem::rename(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the check and the move one step: an existing `to` is left untouched and
  // the call fails.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool PosixUpdateSystem::replace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The file has moved: that is the answer. A folder that cannot be synced only means the
  // move may not survive a power cut.
  if (!syncFolder(folderOf(to))) diagnose({"update: the folder of ", to, " could not be synced"});
  return true;
}

bool PosixUpdateSystem::remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool PosixUpdateSystem::exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

bool PosixUpdateSystem::read(const std::string& path,
                             const std::function<bool(std::string_view piece)>& sink) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[64 * 1024];
  bool good = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      good = got == 0;
      break;
    }
    // The piece points into the buffer that the next round overwrites, so the sink must copy what
    // it wants to keep. An empty file gives true without a call to the sink.
    if (!sink(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      good = false;
      break;
    }
  }
  ::close(fd);
  return good;
}

bool PosixUpdateSystem::makeFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  struct stat info {};
  if (errno == ENOENT) return createDirectories(folder, 0700);
  // EEXIST is also the answer when a plain file has the name, hence the second look; a link to a
  // folder passes it.
  return errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {
// flock() belongs to the open file: the kernel lets go of it when the process ends.
class PosixLock final : public HeldLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}
  ~PosixLock() override { ::close(fd_); }

 private:
  int fd_;
};
}  // namespace

std::unique_ptr<HeldLock> PosixUpdateSystem::tryLock(const std::string& path) {
  // O_CLOEXEC matters to the lock: an flock is shared by inherited copies of the descriptor, so a
  // started program could go on holding it after this process has closed its own.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixLock>(fd);
}

bool PosixUpdateSystem::startSuccessor(const std::string& executable) {
  // Process 4321 passes "--after-update=4321".
  const std::string flag = std::string(kSuccessorFlag) + std::to_string(::getpid());
  char* arguments[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(flag.c_str()),
                       nullptr};
  posix_spawn_file_actions_t actions{};
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // the standard streams only
  pid_t child = 0;
  const int failure =
      ::posix_spawn(&child, executable.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  return failure == 0;
}

void waitForPredecessor(int argc, char** argv, int limitSeconds) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!argument.starts_with(kSuccessorFlag)) continue;
    const std::string digits(argument.substr(kSuccessorFlag.size()));
    char* end = nullptr;
    const long predecessor = std::strtol(digits.c_str(), &end, 10);
    // "12x" is refused because the parse stops at the x. Id 1 is refused because it is the
    // system's first process, which can be the parent of an orphan and would hold the wait to its
    // limit.
    if (digits.empty() || *end != '\0' || predecessor <= 1) return;
    // The predecessor is the parent: once it has ended this process has another one, so
    // a reused process id never matters.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    // Running into the deadline is not reported: the caller goes on either way.
    while (::getppid() == predecessor && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return;
  }
}

}  // namespace mivo::platform
