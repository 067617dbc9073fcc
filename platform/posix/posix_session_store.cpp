#include "platform/posix/posix_session_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/posix_file_system.h"

namespace mivo::platform {
namespace {

// Kept sessions are small; anything larger is not one of ours.
constexpr std::size_t kMaxSessionBytes = 4096;

}  // namespace

bool PosixSessionStore::save(std::string_view bytes) {
  createDirectories(folder_, 0700);
  // Written beside it and renamed over it: whole or not at all, and 0600 from the start
  // (never a moment readable by others).
  const std::string temporary = path_ + ".tmp";
  ::unlink(temporary.c_str());
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> PosixSessionStore::load() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> bytes;
  // Only a regular file of this user's that nobody else may read is believed.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & 077) == 0 && static_cast<std::size_t>(info.st_size) <= kMaxSessionBytes) {
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (::read(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
      bytes = std::move(text);
    }
  }
  ::close(fd);
  return bytes;
}

bool PosixSessionStore::forget() {
  return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

}  // namespace mivo::platform
