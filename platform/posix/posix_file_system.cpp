/*
 * Reads, lists, replaces and removes files through POSIX calls, reporting a failed call through
 * the return value. A replacement goes to a temporary file in the same folder, is flushed and then
 * renamed over the target, so a reader opening the path gets the old content or the whole new one.
 * An owning wrapper closes the descriptors used for reading and writing.
 */
#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/path_join.h"

namespace mivo::platform {
namespace {

// Owns a file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  // Forgets the descriptor before closing it, so the destructor cannot close it twice. An already
  // empty owner counts as success.
  bool reset() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Staying in the target's folder keeps the later rename() on one file system. For a.json, process
// 42 and number 7 give a.json.tmp-42-7.
std::string temporaryNameBeside(const std::string& path) {
  static_assert(FileSystem::kTemporarySuffix == ".tmp-");
  static std::mt19937_64 generator{std::random_device{}()};
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(generator() % 1000000);
}

}  // namespace

// stat follows links, so a dangling one does not exist here, while a FIFO or device does.
bool PosixFileSystem::fileExists(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::string> PosixFileSystem::readFile(const std::string& path,
                                                     std::size_t maxBytes) const {
  maxBytes = std::min(maxBytes, kMaxReadableFileSize);
  // Non-blocking, so that opening a FIFO returns at once; what it is, is asked of the
  // open descriptor, so nothing can be swapped in between.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    return std::nullopt;
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
    if (content.size() > maxBytes) return std::nullopt;  // grew while read
  }
}

// A folder that cannot be opened gives the same empty list as an empty one. Names come in
// readdir's order, unsorted.
std::vector<std::string> PosixFileSystem::listFileNames(const std::string& folder) const {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(directory);
  return names;
}

bool PosixFileSystem::replaceFile(const std::string& path, std::string_view bytes) {
  std::string temporary;
  int raw = -1;
  // O_EXCL refuses a name already in use; just that failure earns another try, up to eight in all.
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temporary = temporaryNameBeside(path);
    // 0666 less the umask: the same permissions an ordinary new file gets.
    raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return false;
  }
  if (raw < 0) return false;
  UniqueFd fd(raw);
  // Flushed before the rename: otherwise a crash could leave the target's name on incomplete data.
  const bool written = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  // Closed even after a failed write; close() can itself report a late write error.
  const bool closed = fd.reset();
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::string PosixFileSystem::join(std::initializer_list<std::string_view> elements) const {
  return posixPathJoin(elements);
}

bool writeAll(int fd, std::string_view bytes) {
  // write() may take less than asked: if it takes 4 of 10 bytes, the loop goes on with the other
  // 6.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Parents come first: with just /a present, /a/b/c makes /a/b and then /a/b/c, both with this mode
// less the umask.
bool createDirectories(const std::string& path, unsigned mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !createDirectories(path.substr(0, slash), mode)) {
    return false;
  }
  // EEXIST is no failure: another process may have made the folder since the stat above.
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST;
}

// Removes a symbolic link itself, not its target; a missing file gives false.
bool PosixFileSystem::removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

}  // namespace mivo::platform
