/*
 * Turns answered requests into running totals and writes those totals out as Prometheus text.
 * Counting and rendering take the same mutex, so one scrape shows request counts, buckets and
 * their sum from a single moment. Paths are first mapped to a small fixed set of words, which
 * keeps the number of label values bounded however many paths clients invent. Figures kept
 * elsewhere are handed in at the scrape and printed as they come.
 */
#include "accounts/metrics.h"

#include <cstdio>

namespace mivo::accounts {
namespace {

// Compared whole with what follows /api/auth/, so an auth path without an entry here is counted as
// "other". The words are put into label values unescaped: keep quotes, backslashes and line breaks
// out.
constexpr std::string_view kNames[] = {"login", "register", "verify-code", "send-code",
                                       "reset-password", "session", "logout", "challenge", "join"};

// Six significant digits without trailing zeros: 0.005 gives "0.005" and 10 gives "10", where
// std::to_string would give "10.000000".
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void family(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string requestName(std::string_view path) {
  constexpr std::string_view prefix = "/api/auth/";
  if (path.starts_with(prefix)) {
    const std::string_view name = path.substr(prefix.size());
    for (const std::string_view known : kNames) {
      if (name == known) return std::string(known);
    }
  }
  if (path == "/api/server/join-check") return "join-check";
  if (path == "/healthz") return "healthz";
  if (path == "/metrics") return "metrics";
  return "other";
}

void Metrics::count(const std::string& name, int status, double seconds) {
  std::lock_guard lock(mutex_);
  // Integer division makes the class: 404 / 100 is 4, so "4xx". A pair not seen before starts at
  // 0.
  ++requests_[{name, std::to_string(status / 100) + "xx"}];
  if (status == 429) ++limited_;
  if (name == "healthz" || name == "metrics") return;  // the time of account requests only
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    // The buckets are cumulative, as the format wants: 0.03 s adds to 0.05 and to each larger
    // bound, while 12 s adds to none and shows only in +Inf, through timed_.
    if (seconds <= kBuckets[i]) ++buckets_[i];
  }
  ++timed_;
  seconds_ += seconds;
}

std::string Metrics::render(const MetricsSources& sources) const {
  std::lock_guard lock(mutex_);
  std::string out;
  family(out, "mivo_accounts_requests_total", "counter",
         "Requests answered, by request and answer class.");
  for (const auto& [key, count] : requests_) {
    out += "mivo_accounts_requests_total{request=\"" + key.first + "\",class=\"" + key.second +
           "\"} " + std::to_string(count) + "\n";
  }
  const auto counter = [&](const char* name, const char* help, std::uint64_t value) {
    family(out, name, "counter", help);
    out += std::string(name) + " " + std::to_string(value) + "\n";
  };
  counter("mivo_accounts_rate_limited_total", "Requests refused by an abuse limit (429).", limited_);
  counter("mivo_accounts_mails_sent_total", "Mails the mail server took.", sources.mailsSent);
  counter("mivo_accounts_mails_failed_total", "Mails given up after every try.", sources.mailsFailed);
  counter("mivo_accounts_storage_failures_total", "Database operations that failed (answered 503).",
          sources.storageFailures);
  counter("mivo_accounts_gate_refused_total",
          "Requests refused before a worker took them (form, size, time, too many connections).",
          sources.gateRefused);
  counter("mivo_accounts_gate_timed_out_total", "Requests not whole within the deadline (408).",
          sources.gateTimedOut);
  family(out, "mivo_accounts_join_passes_total", "counter",
         "Join passes given at Play, checked by a game server, and checks that found none.");
  out += "mivo_accounts_join_passes_total{event=\"given\"} " + std::to_string(sources.joinGiven) +
         "\nmivo_accounts_join_passes_total{event=\"checked\"} " + std::to_string(sources.joinChecked) +
         "\nmivo_accounts_join_passes_total{event=\"missed\"} " + std::to_string(sources.joinMissed) +
         "\nmivo_accounts_join_passes_total{event=\"key-refused\"} " +
         std::to_string(sources.joinKeyRefused) + "\n";
  family(out, "mivo_accounts_password_checks_in_flight", "gauge",
         "argon2id computations running now.");
  out += "mivo_accounts_password_checks_in_flight " + std::to_string(sources.passwordChecksRunning) +
         "\n";
  family(out, "mivo_accounts_request_duration_seconds", "histogram",
         "Time from a whole account request to its answer.");
  // The stored buckets are cumulative already, so they are printed without summing. +Inf and
  // _count must agree, hence timed_ for both.
  for (std::size_t i = 0; i < kBuckets.size(); ++i) {
    out += "mivo_accounts_request_duration_seconds_bucket{le=\"" + number(kBuckets[i]) + "\"} " +
           std::to_string(buckets_[i]) + "\n";
  }
  out += "mivo_accounts_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(timed_) +
         "\nmivo_accounts_request_duration_seconds_sum " + number(seconds_) +
         "\nmivo_accounts_request_duration_seconds_count " + std::to_string(timed_) + "\n";
  return out;
}

}  // namespace mivo::accounts
