// What the account service counts, in Prometheus' text format (GET /metrics): requests by
// name and answer class, 429s, mails sent and given up, storage failures, a histogram of
// request time, argon2id computations running and waiting requests the gate refused.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace mivo::accounts {

// What the metrics read from elsewhere at each scrape.
struct MetricsSources {
  std::uint64_t mailsSent = 0;
  std::uint64_t mailsFailed = 0;
  std::uint64_t storageFailures = 0;
  std::uint64_t gateRefused = 0;
  std::uint64_t gateTimedOut = 0;
  int passwordChecksRunning = 0;
  std::uint64_t joinGiven = 0;
  std::uint64_t joinChecked = 0;
  std::uint64_t joinMissed = 0;
  std::uint64_t joinKeyRefused = 0;
};

// The name a request is counted and logged by: one of the service's own, "healthz",
// "metrics", or "other" (a path is the client's text: never a label of its own).
std::string requestName(std::string_view path);

class Metrics {
 public:
  static constexpr std::array<double, 11> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                      0.5,   1,    2.5,   5,    10};
  void count(const std::string& name, int status, double seconds);
  std::string render(const MetricsSources& sources) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> requests_;  // name, class
  std::uint64_t limited_ = 0;
  std::array<std::uint64_t, kBuckets.size()> buckets_{};
  std::uint64_t timed_ = 0;
  double seconds_ = 0;
};

}  // namespace mivo::accounts
