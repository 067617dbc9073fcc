/*
 * Appends bytes to one log file and moves that file aside when asked. Each append opens and closes
 * the file itself, so no descriptor is held between calls, and after a rename the next append
 * simply creates the file anew.
 */
#include "platform/posix/posix_log_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/posix_file_system.h"

namespace mivo::platform {

PosixLogStorage::PosixLogStorage(std::string folder, const std::string& fileName)
    : folder_(std::move(folder)), path_(folder_ + "/" + fileName) {}

std::optional<std::uint64_t> PosixLogStorage::size() {
  struct stat info {};
  // Every failure of stat, a missing file included, gives no value rather than zero.
  if (::stat(path_.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool PosixLogStorage::append(std::string_view bytes) {
  const auto open = [this] {
    return ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  };
  int file = open();
  if (file < 0 && errno == ENOENT) {
    createDirectories(folder_, 0700);  // the first line: the folders are made
    file = open();
  }
  if (file < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(file);
  // A write that stopped midway gives false, but the part already written stays in the file.
  return done == bytes.size();
}

bool PosixLogStorage::keepAsPrevious() {
  // An older ".1" is replaced, so one previous log is kept.
  return std::rename(path_.c_str(), (path_ + ".1").c_str()) == 0;
}

}  // namespace mivo::platform
