/*
 * Fetches the news feed with conditional requests and passes each new copy through two stages:
 * fetch() puts it in fetched_ and returns a script for the page, and keepFetched() makes it the
 * kept copy and stores it. The validators of the next request come from the kept copy alone, so
 * one the page never confirmed is not answered with 304 on its account. One mutex guards both
 * copies, the seen ids and the last outcome, and loadOnce() runs under it before the stored state
 * is used.
 */
#include "host/news_feed.h"

#include <thread>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "platform/diagnostic.h"
#include "update/manifest.h"

namespace mivo::host {
namespace {

std::string quotedList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    out += json::quoteJsonString(texts[i]);
  }
  return out + "]";
}

// The seen items' ids from a JSON array of texts: none when it is no such array.
std::optional<std::vector<std::string>> seenIds(const json::Value& value) {
  // A list that breaks a limit is refused whole, not cut: 201 ids give none at all.
  if (!value.isArray() || value.size() > kMaxSeenItems) return std::nullopt;
  std::vector<std::string> ids;
  for (const json::Value& id : value.items()) {
    if (!id.isString() || id.text().size() > kMaxSeenIdBytes) return std::nullopt;
    ids.push_back(id.text());
  }
  return ids;
}

}  // namespace

NewsFeed::NewsFeed(std::optional<platform::HttpTarget> address, platform::HttpsClient& https,
                   platform::SessionStore* store)
    : address_(std::move(address)), https_(https), store_(store) {}

void NewsFeed::loadOnce() {
  // The caller holds mutex_. The flag is set before the read, so a missing or unreadable store is
  // tried once and then counts as empty.
  if (loaded_) return;
  loaded_ = true;
  const auto text = store_ ? store_->load() : std::nullopt;
  const auto kept = text ? json::parseJson(*text) : std::nullopt;
  if (!kept || !kept->isObject()) return;
  if (auto feed = kept->stringAt("feed")) {
    kept_ = Copy{std::move(*feed), kept->stringAt("etag").value_or(""), kept->stringAt("lastModified").value_or("")};
  }
  if (const json::Value* seen = kept->find("seen")) seen_ = seenIds(*seen).value_or(std::vector<std::string>{});
}

// Writes the feed and the seen ids as one document, so loadOnce() has to come first: otherwise
// saving one part would wipe the other from the store.
bool NewsFeed::save() {
  if (!store_) return false;
  std::string text = "{\"feed\":" + (kept_ ? json::quoteJsonString(kept_->feed) : std::string("null"));
  if (kept_) {
    text += ",\"etag\":" + json::quoteJsonString(kept_->etag) +
            ",\"lastModified\":" + json::quoteJsonString(kept_->lastModified);
  }
  return store_->save(text + ",\"seen\":" + quotedList(seen_) + "}");
}

std::string NewsFeed::forPage() {
  std::lock_guard lock(mutex_);
  loadOnce();
  return std::string("{\"enabled\":") + (address_ ? "true" : "false") +
         ",\"feed\":" + (kept_ && address_ ? json::quoteJsonString(kept_->feed) : std::string("null")) +
         ",\"seen\":" + quotedList(seen_) + "}";
}

std::optional<std::string> NewsFeed::fetch() {
  if (!address_) return std::nullopt;
  platform::HttpsGet get = update::secureGetOf(*address_);
  get.timeLimit = std::chrono::seconds(15);
  get.maxBodyBytes = kMaxFeedBytes;
  {
    // Held only while the validators are copied. Holding it across get() would make the page's
    // calls wait for the network, up to the 15-second limit.
    std::lock_guard lock(mutex_);
    loadOnce();
    if (kept_) {
      get.ifNoneMatch = kept_->etag;
      get.ifModifiedSince = kept_->lastModified;
    }
  }
  std::string failure;
  get.failure = &failure;
  platform::GetAnswerHead head;
  get.head = &head;
  const std::optional<std::string> body = https_.get(get);
  std::string outcome;
  std::optional<std::string> script;
  if (!body) {
    outcome = "no answer (" + (failure.empty() ? std::string("no reason given") : failure) + ")";
  } else if (head.status == 304) {
    outcome = "not modified";
  } else if (head.status != 200) {
    outcome = "status " + std::to_string(head.status) + ", the kept news stay";
  } else {
    outcome = "fetched";
    std::lock_guard lock(mutex_);
    fetched_ = Copy{*body, head.etag, head.lastModified};
    script = "if (typeof mivoNews === 'function') { mivoNews(" + json::quoteJsonString(*body) + "); }";
  }
  // The lock in the branch above ended with its block; std::mutex is not recursive, so overlapping
  // the two would deadlock.
  std::lock_guard lock(mutex_);
  if (outcome != lastOutcome_) platform::diagnose({"news: ", outcome});
  lastOutcome_ = outcome;
  return script;
}

bool NewsFeed::keepFetched() {
  std::lock_guard lock(mutex_);
  loadOnce();
  if (!fetched_) return false;
  kept_ = std::move(fetched_);
  // A moved-from optional still holds a value, so without the reset a second call would keep an
  // emptied copy instead of answering false.
  fetched_.reset();
  return save();
}

bool NewsFeed::saveSeen(const std::string& ids) {
  const auto value = json::parseJson(ids);
  const auto seen = value ? seenIds(*value) : std::nullopt;
  if (!seen) return false;
  std::lock_guard lock(mutex_);
  loadOnce();
  seen_ = *seen;
  return save();
}

void startNewsChecks(std::function<void()> check) {
  std::thread([check = std::move(check)] {
    for (;;) {
      check();
      std::this_thread::sleep_for(kNewsPeriod);
    }
  }).detach();
}

}  // namespace mivo::host
