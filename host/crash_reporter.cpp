/*
 * Keeps the player's answer and the sending history as JSON in the session store, and uploads
 * waiting crash dumps one after another. forPage, answer and sendPending take mutex_ and call
 * loadOnce before they use kept_. The private helpers take no lock themselves and rely on that.
 * sendPending lets go of the mutex during each upload, and sending_ keeps a second sender out
 * meanwhile.
 */
#include "host/crash_reporter.h"

#include <algorithm>

#include "json/json_value.h"
#include "json/json_writer.h"
#include "platform/diagnostic.h"

namespace mivo::host {
namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;

std::string addressText(const platform::HttpTarget& address) {
  // Without the query: a receiver's key may ride in it.
  const std::string path = address.path.substr(0, address.path.find('?'));
  return std::string(address.secure ? "https://" : "http://") + address.host + ":" +
         std::to_string(address.port) + path;
}

// Appends one text part. The closing line break is needed so that the next "--" and boundary start
// a line of their own. The value goes in unescaped.
void field(std::string& body, std::string_view boundary, std::string_view name, std::string_view value) {
  body += "--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"";
  body += name;
  body += "\"\r\n\r\n";
  body += value;
  body += "\r\n";
}

}  // namespace

MultipartForm minidumpUpload(const CrashAnnotations& annotations, std::string_view dumpName,
                             std::string_view dump, std::string_view boundary) {
  MultipartForm form;
  form.contentType = "multipart/form-data; boundary=" + std::string(boundary);
  field(form.body, boundary, "product", annotations.product);
  field(form.body, boundary, "version", annotations.version);
  field(form.body, boundary, "platform", annotations.platform);
  field(form.body, boundary, "report_id", annotations.reportId);
  field(form.body, boundary, "sampling", std::to_string(annotations.sampling));
  // Sentry's own name for the release the crash belongs to.
  field(form.body, boundary, "sentry[release]", annotations.product + "@" + annotations.version);
  form.body += "--";
  form.body += boundary;
  form.body += "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"";
  form.body += dumpName;
  form.body += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  form.body += dump;
  // This line break belongs to the delimiter, not to the file, so the receiver gets the dump's
  // bytes unchanged. The two dashes after the boundary end the form.
  form.body += "\r\n--";
  form.body += boundary;
  form.body += "--\r\n";
  return form;
}

// files, https and a non-null store are not owned and must outlive the reporter. Without a store,
// consent and history last only as long as this object.
CrashReporter::CrashReporter(std::optional<CrashReceiver> receiver, platform::FileSystem& files,
                             std::string crashFolder, platform::SessionStore* store,
                             platform::HttpsClient& https, CrashAnnotations base,
                             std::function<std::uint64_t()> random, std::function<std::int64_t()> now)
    : receiver_(std::move(receiver)), files_(files), crashFolder_(std::move(crashFolder)), store_(store),
      https_(https), base_(std::move(base)), random_(std::move(random)), now_(std::move(now)) {}

void CrashReporter::loadOnce() {
  if (loaded_) return;
  // Set before the read, so a missing or unreadable record is not read again; the defaults then
  // stand, with consent unasked.
  loaded_ = true;
  const auto text = store_ ? store_->load() : std::nullopt;
  const auto kept = text ? json::parseJson(*text) : std::nullopt;
  if (!kept || !kept->isObject()) return;
  const auto answer = kept->stringAt("consent");
  kept_.consent = answer == "yes" ? Consent::Yes : answer == "no" ? Consent::No : Consent::Unasked;
  if (const json::Value* sent = kept->find("sent"); sent && sent->isArray()) {
    for (const json::Value& when : sent->items()) {
      // An entry of the wrong type is left out by itself; the others still count.
      if (const auto seconds = when.asInt64()) kept_.sent.push_back(*seconds);
    }
  }
  if (const json::Value* skipped = kept->find("skipped"); skipped && skipped->isArray()) {
    for (const json::Value& name : skipped->items()) {
      if (name.isString()) kept_.skipped.push_back(name.text());
    }
  }
}

// Writes the whole state each time, for example
// {"consent":"yes","sent":[100,200],"skipped":["crash-1.dmp"]}. When it returns false, the change
// in kept_ still holds for this run.
bool CrashReporter::save() {
  if (!store_) return false;
  std::string text = std::string("{\"consent\":") +
                     (kept_.consent == Consent::Yes  ? "\"yes\""
                      : kept_.consent == Consent::No ? "\"no\""
                                                     : "null") +
                     ",\"sent\":[";
  for (std::size_t i = 0; i < kept_.sent.size(); ++i) text += (i ? "," : "") + std::to_string(kept_.sent[i]);
  text += "],\"skipped\":[";
  for (std::size_t i = 0; i < kept_.skipped.size(); ++i) text += (i ? "," : "") + json::quoteJsonString(kept_.skipped[i]);
  return store_->save(text + "]}");
}

// Needs kept_ loaded first, or dumps that were sampled out earlier would be listed again.
std::vector<std::string> CrashReporter::pendingDumps() {
  std::vector<std::string> names;
  if (crashFolder_.empty()) return names;
  for (const std::string& name : files_.listFileNames(crashFolder_)) {
    if (name.starts_with("crash-") && name.ends_with(".dmp") &&
        std::find(kept_.skipped.begin(), kept_.skipped.end(), name) == kept_.skipped.end()) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());  // oldest first: names sort by time
  return names;
}

std::string CrashReporter::forPage() {
  std::lock_guard lock(mutex_);
  loadOnce();
  const char* answer = kept_.consent == Consent::Yes ? "\"yes\"" : kept_.consent == Consent::No ? "\"no\"" : "null";
  return std::string("{\"available\":") + (receiver_ ? "true" : "false") + ",\"answer\":" + answer +
         ",\"pending\":" + std::to_string(receiver_ ? pendingDumps().size() : 0) + "}";
}

bool CrashReporter::answer(const std::string& text) {
  if (!receiver_ || (text != "yes" && text != "no")) return false;
  std::lock_guard lock(mutex_);
  loadOnce();
  kept_.consent = text == "yes" ? Consent::Yes : Consent::No;
  platform::diagnose({"crash-report: the player answered ", text});
  return save();
}

// Works through the list of dumps as it stood at the start; one written during an upload waits for
// the next call.
int CrashReporter::sendPending() {
  if (!receiver_) return 0;
  std::unique_lock lock(mutex_);
  loadOnce();
  if (kept_.consent != Consent::Yes || sending_) return 0;  // never without a yes
  sending_ = true;
  int sent = 0;
  for (const std::string& name : pendingDumps()) {
    const std::int64_t now = now_();
    // A report exactly a day old no longer counts: at now = 100000 the entry 13600 goes and 13601
    // stays.
    std::erase_if(kept_.sent, [now](std::int64_t when) { return when <= now - kDay; });
    // Comes before the sampling draw, so dumps over the limit stay pending instead of being
    // sampled out.
    if (static_cast<int>(kept_.sent.size()) >= receiver_->perDay) {
      platform::diagnose({"crash-report: ", std::to_string(receiver_->perDay),
                          " sent in the last 24 hours; the others wait"});
      break;
    }
    // The draw is 0 to 99: a share of 25 sends on 0 to 24, 100 sends on every draw and 0 on none.
    if (static_cast<int>(random_() % 100) >= receiver_->sharePercent) {
      platform::diagnose({"crash-report: ", name, " not sent (sampled out, ", std::to_string(receiver_->sharePercent),
                          "% are sent)"});
      // Remembered because a fresh draw in each later call would push the share sent above
      // sharePercent. The file itself stays in the folder.
      kept_.skipped.push_back(name);
      save();
      continue;
    }
    const std::string path = files_.join({crashFolder_, name});
    const auto dump = files_.readFile(path, kMaxCrashDumpBytes);
    // An unread dump is neither skipped for good nor counted, so the next call tries it again.
    if (!dump) continue;
    CrashAnnotations annotations = base_;
    // Takes off ".dmp", which pendingDumps has made sure is there: "crash-17.dmp" gives
    // "crash-17".
    annotations.reportId = name.substr(0, name.size() - 4);
    annotations.sampling = receiver_->sharePercent;
    // A boundary that the dump does not hold, or the form would end inside it.
    std::string boundary = "mivo-" + std::to_string(random_());
    while (dump->find(boundary) != std::string::npos) boundary += "-" + std::to_string(random_() % 1000);
    const MultipartForm form = minidumpUpload(annotations, name, *dump, boundary);
    platform::HttpPost post;
    post.secure = receiver_->address.secure;
    post.host = receiver_->address.host;
    post.port = receiver_->address.port;
    post.path = receiver_->address.path;
    post.contentType = form.contentType;
    post.body = form.body;
    post.timeLimit = std::chrono::seconds(60);
    post.maxBodyBytes = 64 * 1024;
    std::string failure;
    post.failure = &failure;
    lock.unlock();  // the page's questions are answered meanwhile
    const auto answer = https_.post(post);
    // Taken again before kept_ and sending_ are touched, on the failure path too.
    lock.lock();
    if (!answer || answer->status < 200 || answer->status > 299) {
      platform::diagnose({"crash-report: ", name, " not sent to ", addressText(receiver_->address), " (",
                          answer ? "status " + std::to_string(answer->status) : (failure.empty() ? "no answer" : failure),
                          "); tried again later"});
      break;  // offline or refused: the rest wait too
    }
    platform::diagnose({"crash-report: sent ", name, " (", std::to_string(dump->size()), " bytes) to ",
                        addressText(receiver_->address)});
    // Removing the file is what keeps it from being sent again, since the history holds times and
    // no names. The time recorded was taken before the upload began.
    files_.removeFile(path);
    kept_.sent.push_back(now);
    save();
    ++sent;
  }
  // The breaks above lead here as well. A return from inside the loop would leave the flag set,
  // and later calls would send nothing.
  sending_ = false;
  return sent;
}

}  // namespace mivo::host
