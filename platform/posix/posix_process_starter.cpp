/*
 * Starts programs that go on running without the launcher. A bare name is first looked up on PATH
 * and then takes the same route as a full path: file actions and attributes are prepared, the
 * child is spawned, and a detached thread collects its exit. Success means that the spawn worked;
 * what the program does afterwards is not reported.
 */
#include "platform/posix/posix_process_starter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/path_lookup.h"

extern char** environ;

namespace mivo::platform {
namespace {

// posix_spawn's file actions and attributes, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::vector<char*> argumentVector(const std::string& program,
                                  const std::vector<std::string>& arguments) {
  // The pointers borrow the strings' own buffers, so `program` and `arguments` must outlive the
  // vector and stay unchanged. "/bin/a" with {"x"} gives "/bin/a", "x", null.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The launcher never waits for a started program, but its exit must still be collected
// so that no zombie remains: a detached thread does that quietly.
void reapWhenDone(pid_t child) {
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::optional<std::string> lookUp(const std::string& name) {
  const char* path = std::getenv("PATH");
  return findOnPosixPath(name, path ? path : "", isExecutableFile);
}

}  // namespace

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // X_OK alone would also accept folders, whose execute bit means that they may be entered. stat
  // follows links, so a link to a program counts.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool PosixProcessStarter::startDetached(const std::string& program,
                                        const std::vector<std::string>& arguments,
                                        const std::string& workingDirectory) {
  SpawnSetup setup;
  // The child carries out the actions in the order they are added: 0 to 2 are opened on the null
  // device, then everything from 3 up is closed.
  for (int stream = 0; stream < 3; ++stream) {
    posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null",
                                     stream == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);  // nothing else is inherited
  if (!workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str());
  }
  // A session of its own: the client outlives the launcher and its terminal.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv = argumentVector(program, arguments);
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                    environ) != 0) {
    return false;
  }
  reapWhenDone(child);
  return true;
}

bool PosixProcessStarter::startFromPath(const std::string& name,
                                        const std::vector<std::string>& arguments) {
  const auto program = lookUp(name);
  // The empty folder adds no chdir action, so the child keeps the launcher's current directory.
  return program && startDetached(*program, arguments, "");
}

}  // namespace mivo::platform
