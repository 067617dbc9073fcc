// The operator's news: an Atom or RSS feed at the profile's address, fetched once the page
// is up and every 10 minutes with conditional requests, its last good copy kept in the data
// folder so that news shows at once at start and offline. The page reads the feed (the
// view's own XML parser) and says when a fetched copy was good: only then is it kept.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/redirect_target.h"
#include "platform/session_store.h"

namespace mivo::host {

inline constexpr std::size_t kMaxFeedBytes = 512 * 1024;
inline constexpr std::chrono::minutes kNewsPeriod{10};
inline constexpr std::size_t kMaxSeenItems = 200;
inline constexpr std::size_t kMaxSeenIdBytes = 512;

class NewsFeed {
 public:
  // No `address`: this build shows no news. No `store`: nothing is kept between starts.
  NewsFeed(std::optional<platform::HttpTarget> address, platform::HttpsClient& https,
           platform::SessionStore* store);

  bool enabled() const { return address_.has_value(); }
  // For the page at load: {"enabled": bool, "feed": the kept copy or null, "seen": [ids]}.
  std::string forPage();
  // One conditional fetch: the script that hands a changed feed to the page (mivoNews), or
  // nothing (not modified, no answer, another status, no address).
  std::optional<std::string> fetch();
  // The page read the copy fetched last as a feed: it becomes the kept copy.
  bool keepFetched();
  // The items the player has seen, as the page names them (a JSON array of texts).
  bool saveSeen(const std::string& ids);

 private:
  struct Copy {
    std::string feed;
    std::string etag;
    std::string lastModified;
  };
  void loadOnce();
  bool save();

  std::optional<platform::HttpTarget> address_;
  platform::HttpsClient& https_;
  platform::SessionStore* store_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::optional<Copy> kept_;
  std::vector<std::string> seen_;
  std::optional<Copy> fetched_;
  std::string lastOutcome_;  // the log says each kind of outcome once in a row
};

// Runs `check` now and then every kNewsPeriod, on a thread of its own that ends with the
// process.
void startNewsChecks(std::function<void()> check);

}  // namespace mivo::host
