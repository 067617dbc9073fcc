#include "platform/posix/crash_reports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "mivo/build_settings.h"
#include "platform/fixed_text.h"

namespace mivo::platform {
namespace {

// Only async-signal-safe work in the handler: fixed buffers, open/write, no allocation.
char logPath[4096] = {};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
  }
  return "signal";
}

using Line = FixedText<char, 256>;

// The log's time stamp from the clock, with the civil-date arithmetic done here (gmtime
// is not safe in a signal handler).
void stamp(Line& line) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long seconds = now.tv_sec;
  long long days = seconds / 86400;
  const long long inDay = seconds % 86400;
  days += 719468;  // days from 0000-03-01 to 1970-01-01
  const long long era = days / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2);
  const auto part = [](long long value) { return static_cast<unsigned>(value); };
  line.timestamp(part(year), part(month), part(day), part(inDay / 3600), part(inDay / 60 % 60),
                 part(inDay % 60));
}

void onFatalSignal(int signal) {
  Line line;
  stamp(line);
  line.add(build::kShortNameText);
  line.add(": crash: signal ");
  line.number(static_cast<unsigned>(signal));
  line.add(" (");
  line.add(signalName(signal));
  line.add("); backtrace:\n");
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  const int log =
      logPath[0] ? ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
  if (log >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(log, line.data(), line.size());
    ::backtrace_symbols_fd(frames, count, log);
    ::close(log);
  }
  [[maybe_unused]] const ssize_t shown =
      ::write(STDERR_FILENO, line.data() + kTimestampLength, line.size() - kTimestampLength);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  // The handler was reset on entry: the signal now ends the process as it would have.
  ::raise(signal);
}

}  // namespace

void installCrashReports(const std::string& path) {
  if (path.size() < sizeof logPath) std::memcpy(logPath, path.c_str(), path.size() + 1);
  // Loads what backtrace() needs now, not in the handler.
  void* frame[1];
  ::backtrace(frame, 1);
  // Its own stack: a stack overflow is one of the crashes to report.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = &onFatalSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace mivo::platform
