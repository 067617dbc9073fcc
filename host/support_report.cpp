/*
 * Packs the logs, the crash dumps and a text of facts into one ZIP file in the data folder.
 * saveSupportReport() makes the id, reads the files into memory, has zipArchive() build the
 * archive there with a time from dosDateTime(), and writes it in a single replaceFile() call. Two
 * separate checks work on text alone: one accepts mail links to the support address, the other
 * looks in a log for a crash after the last start.
 */
#include "host/support_report.h"

#include <array>
#include <vector>

namespace mivo::host {
namespace {

// Short, distinct when spoken, no two alike in their first three letters.
constexpr std::array<std::string_view, 64> kWords = {
    "amber",  "anchor", "apple",  "arrow",  "badger", "bamboo", "beacon", "birch",
    "bison",  "bridge", "cactus", "canyon", "cedar",  "cherry", "cobalt", "comet",
    "copper", "coral",  "crane",  "delta",  "desert", "dolphin", "eagle", "ember",
    "falcon", "fern",   "forest", "garnet", "glacier", "granite", "harbor", "hazel",
    "island", "ivory",  "jaguar", "jasmine", "kettle", "lagoon", "lemon", "lotus",
    "maple",  "meadow", "meteor", "nectar", "nickel", "oasis", "olive",  "orbit",
    "panda",  "pepper", "pilot",  "quartz", "rabbit", "river", "saddle", "salmon",
    "tiger",  "tulip",  "umber",  "velvet", "walnut", "willow", "yellow", "zephyr",
};

std::uint32_t crc32Of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    // Without the cast a negative char would be sign-extended and disturb the upper 24 bits.
    crc ^= static_cast<unsigned char>(c);
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// ZIP numbers are little-endian; writing byte by byte gives that order on any machine.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// The fields a local header and a central directory entry share, from "version needed".
void commonFields(std::string& out, const ZipEntry& entry, std::uint32_t crc, std::uint32_t when) {
  put16(out, 20);      // version needed: 2.0
  put16(out, 0x0800);  // the name is UTF-8
  put16(out, 0);       // stored
  // ZIP wants the time before the date, and dosDateTime() packs the time into the low half.
  put16(out, when & 0xFFFF);
  put16(out, when >> 16);
  put32(out, crc);
  // Compressed and uncompressed size: equal, because the bytes are stored as they are.
  put32(out, static_cast<std::uint32_t>(entry.bytes.size()));
  put32(out, static_cast<std::uint32_t>(entry.bytes.size()));
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, 0);  // no extra field
}

}  // namespace

std::string supportReportId(std::uint64_t random) {
  std::string id;
  for (int i = 0; i < 3; ++i) {
    // Each round uses up one base-64 digit of the number: 0 gives "amber-amber-amber-10", 1 gives
    // "anchor-amber-amber-10" and 64 gives "amber-anchor-amber-10". The closing number runs from
    // 10 to 99, so it has two digits.
    id += kWords[random % kWords.size()];
    id += '-';
    random /= kWords.size();
  }
  return id + std::to_string(10 + random % 90);
}

// The DOS format counts years from 1980 in seven bits, so the input has to lie in 1980 to 2107.
std::uint32_t dosDateTime(std::int64_t seconds) {
  // Civil date from days since 1970 (the proleptic Gregorian calendar).
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Moves day zero to 1 March of year 0. Years that begin in March have the leap day at their end,
  // which keeps the month arithmetic regular.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days before dividing by 365. For 29 February 2024, day 19782, z is 739250,
  // era 5 and dayOfEra 8765; this gives year 23, and dayOfYear is then 365.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0. Day 365 gives mp 11, so day is 365 - 337 + 1 = 29 and month is
  // 2.
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year: 23 + 2000 + 1 = 2024.
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
  const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
  // Five bits hold the seconds, so they are halved: 31 is stored as 15 and reads back as 30.
  const auto time = static_cast<std::uint32_t>((rest / 3600) << 11 | (rest / 60 % 60) << 5 | (rest % 60) / 2);
  return date << 16 | time;
}

// Counts and name lengths go out in 16 bits, sizes and offsets in 32, so the caller must stay
// within 65,535 entries and 4 GiB.
std::string zipArchive(std::span<const ZipEntry> entries, std::uint32_t when) {
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::uint32_t crc = crc32Of(entry.bytes);
    // Taken before the local header is written, because the directory entry has to point at the
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    commonFields(out, entry, crc, when);
    out += entry.name;
    out += entry.bytes;

    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by: 2.0, MS-DOS attributes
    commonFields(directory, entry, crc, when);
    put16(directory, 0);  // no comment
    put16(directory, 0);  // disk 0
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  // Has to be read before the directory is appended, while the size of out is still where the
  // directory begins.
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  // This disk's number and that of the disk where the directory starts: both 0 for a single file.
  // The entry count likewise follows twice, for this disk and in total.
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);  // no comment
  return out;
}

std::optional<SavedReport> saveSupportReport(platform::FileSystem& files,
                                             const SupportReportParts& parts, std::uint64_t random,
                                             std::int64_t now) {
  if (parts.dataFolder.empty()) return std::nullopt;
  SavedReport saved{supportReportId(random), {}};
  std::string facts = "Report " + saved.id + "\n" + parts.facts;
  // What is read is kept here while the archive is made: the entries point into it.
  std::vector<std::pair<std::string, std::string>> read;
  const auto add = [&](const std::string& path, std::string name) {
    // A file that does not exist is skipped silently; one that exists but cannot be read gets a
    // line in report.txt.
    if (!files.fileExists(path)) return;
    if (auto bytes = files.readFile(path, kMaxReportPartBytes)) {
      read.emplace_back(std::move(name), std::move(*bytes));
    } else {
      facts += "left out: " + name + " (unreadable or over " + std::to_string(kMaxReportPartBytes) + " bytes)\n";
    }
  };
  add(files.join({parts.dataFolder, "launcher.log.1"}), "launcher.log.1");
  add(files.join({parts.dataFolder, "launcher.log"}), "launcher.log");
  if (!parts.crashFolder.empty()) {
    for (const std::string& name : files.listFileNames(parts.crashFolder)) {
      // The crash reports only: whatever else lies there stays.
      if (name.starts_with("crash-") && name.ends_with(".dmp")) add(files.join({parts.crashFolder, name}), "crashes/" + name);
    }
  }
  // Comes after the last add(), which may still append to facts, and once read has stopped
  // growing: a reallocation would move the strings the entries point into.
  std::vector<ZipEntry> entries{{"report.txt", facts}};
  for (const auto& [name, bytes] : read) entries.push_back({name, bytes});
  saved.path = files.join({parts.dataFolder, "support-" + saved.id + ".zip"});
  // A failed write returns nothing, so the caller gets an id only for a report that was written.
  if (!files.replaceFile(saved.path, zipArchive(entries, dosDateTime(now)))) return std::nullopt;
  return saved;
}

bool isSupportMailLink(std::string_view text, std::string_view supportEmail) {
  const std::string prefix = "mailto:" + std::string(supportEmail);
  // With an empty support address the prefix would be just "mailto:", so that case is refused
  // first.
  if (supportEmail.empty() || !text.starts_with(prefix)) return false;
  std::string_view rest = text.substr(prefix.size());
  if (rest.empty()) return true;
  if (!rest.starts_with("?subject=")) return false;
  // The 9 skips "?subject=". An "&" is not among the allowed characters, so the link cannot add a
  // body or further recipients.
  for (const char c : rest.substr(9)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '%' || c == '-' || c == '.' || c == '_' || c == '~';
    if (!plain) return false;
  }
  // The limit includes "?subject=", which leaves 503 characters for the subject.
  return rest.size() <= 512;
}

bool lastRunCrashed(std::string_view logText, std::string_view product) {
  // Has to match the opening that startLine() writes. The product name keeps other "start: "
  // lines, such as the proxy's, from counting as a start.
  const std::string start = ": start: " + std::string(product) + " ";
  const std::size_t lastStart = logText.rfind(start);
  const std::size_t lastCrash = logText.rfind(": crash: ");
  // A crash counts only when it follows the last start line, so the text must not yet hold this
  // run's own. A log with a crash but no start line counts as crashed.
  return lastCrash != std::string_view::npos && (lastStart == std::string_view::npos || lastCrash > lastStart);
}

}  // namespace mivo::host
