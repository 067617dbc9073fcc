/*
 * Builds each diagnostic as one string, then passes it to the sink, if set, and to standard error
 * under one mutex, so lines from different threads do not mix.
 */
#include "platform/diagnostic.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "mivo/build_settings.h"

namespace mivo::platform {
namespace {

// Never destroyed: a worker may still diagnose while the process ends.
std::mutex& sinkMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
DiagnosticSink& sink() {
  static auto* sink = new DiagnosticSink;
  return *sink;
}

}  // namespace

void diagnose(std::initializer_list<std::string_view> parts) {
  std::string line = std::string(build::kShortName) + ": ";
  for (std::string_view part : parts) line.append(part);
  std::lock_guard lock(sinkMutex());
  // The sink runs with the mutex held, so it must not call diagnose or setDiagnosticSink itself.
  if (sink()) sink()(line);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void setDiagnosticSink(DiagnosticSink next) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(next);
}

std::string hexCode(unsigned long value) {
  char text[24] = {};
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

}  // namespace mivo::platform
