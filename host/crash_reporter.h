// Crash reports sent to the operator's crash receiver, only with the player's consent: the
// minidump upload that self-hosted receivers take (multipart/form-data, the dump in the
// file part upload_file_minidump, the annotations as plain fields). The player is asked
// once, after the first crash; the answer is kept (and changeable in the settings). With
// a yes, each new dump is sent at most kCrashReportsPerDay a day, sampled by the build's
// share, kept and tried again later while no answer comes, and deleted once sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/https_client.h"
#include "platform/redirect_target.h"
#include "platform/session_store.h"

namespace mivo::host {

inline constexpr std::size_t kMaxCrashDumpBytes = 8 * 1024 * 1024;

struct CrashReceiver {
  platform::HttpTarget address;  // https://, or http:// on this machine
  int sharePercent = 100;        // of the crashes whose reports are sent
  int perDay = 3;                // reports sent in any 24 hours at most
};

// What a report's upload says of it besides the dump.
struct CrashAnnotations {
  std::string product;
  std::string version;
  std::string platform;  // "windows-x64", "linux-x64"
  std::string reportId;  // the dump's name without .dmp
  int sampling = 100;    // the share the report was sampled by, in percent
};

// The multipart/form-data body of one upload, and its content type with the boundary
// (which the dump must not hold).
struct MultipartForm {
  std::string contentType;
  std::string body;
};
MultipartForm minidumpUpload(const CrashAnnotations& annotations, std::string_view dumpName,
                             std::string_view dump, std::string_view boundary);

class CrashReporter {
 public:
  enum class Consent { Unasked, Yes, No };
  // No `receiver`: this build sends nothing and asks nothing.
  CrashReporter(std::optional<CrashReceiver> receiver, platform::FileSystem& files, std::string crashFolder,
                platform::SessionStore* store, platform::HttpsClient& https, CrashAnnotations base,
                std::function<std::uint64_t()> random, std::function<std::int64_t()> now);

  // For the page: {"available": bool, "answer": "yes"|"no"|null, "pending": n}. The page
  // asks the question when it is available, unanswered and a dump is waiting.
  std::string forPage();
  // The player's answer ("yes" or "no"); false for anything else or when nothing is kept.
  bool answer(const std::string& text);
  // Sends what waits, as consent, share and the daily limit allow; the number sent. A call
  // while another is sending returns 0 at once: one sender, so no dump goes twice.
  int sendPending();

 private:
  struct Kept {
    Consent consent = Consent::Unasked;
    std::vector<std::int64_t> sent;     // when reports went, the last 24 hours
    std::vector<std::string> skipped;   // dumps sampled out: never sent
  };
  void loadOnce();
  bool save();
  std::vector<std::string> pendingDumps();

  std::optional<CrashReceiver> receiver_;
  platform::FileSystem& files_;
  std::string crashFolder_;
  platform::SessionStore* store_;
  platform::HttpsClient& https_;
  CrashAnnotations base_;
  std::function<std::uint64_t()> random_;
  std::function<std::int64_t()> now_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool sending_ = false;
  Kept kept_;
};

}  // namespace mivo::host
