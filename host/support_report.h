// The support report: one zip in the data folder that a player sends to support, named
// by a short ID a person can read out ("amber-falcon-river-42"). It holds the log (and its
// previous file), the crash reports and a page of facts (versions, system, the settings),
// and nothing that is a player's secret: the kept sign-in, the proxy setting, the last
// sign-in's address and everything else in the data folder stay out, by construction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace mivo::host {

// Each part of a report at most this large; a larger file is left out and named as such.
inline constexpr std::size_t kMaxReportPartBytes = 16 * 1024 * 1024;

// Three words of a fixed list and a number from 10 to 99, from `random`'s bits.
std::string supportReportId(std::uint64_t random);

struct ZipEntry {
  std::string name;  // with '/' between folders
  std::string_view bytes;
};

// A zip archive of `entries`, stored (no compression), UTF-8 names, each dated
// `dosDateTime` (the MS-DOS date in the high 16 bits, the time in the low).
std::string zipArchive(std::span<const ZipEntry> entries, std::uint32_t dosDateTime);

// MS-DOS date and time of a moment (seconds since 1970, UTC), as zip entries carry it.
std::uint32_t dosDateTime(std::int64_t seconds);

struct SupportReportParts {
  std::string dataFolder;   // holds launcher.log and launcher.log.1
  std::string crashFolder;  // crash reports (minidumps); empty: none on this platform
  std::string facts;        // the report's first page, report.txt
};

struct SavedReport {
  std::string id;
  std::string path;
};

// Writes support-<id>.zip into the data folder; none when it could not be written.
std::optional<SavedReport> saveSupportReport(platform::FileSystem& files,
                                             const SupportReportParts& parts, std::uint64_t random,
                                             std::int64_t now);

// Whether the launcher's last run ended in a crash: the log (`logText`) has a crash line
// after its last start line of `product`. Read before this run writes its own.
bool lastRunCrashed(std::string_view logText, std::string_view product);

// What the page's support report needs, fixed at start.
struct SupportDesk {
  std::string dataFolder;
  std::string crashFolder;
  bool lastRunCrashed = false;
  std::function<std::string()> facts;  // the report's first page, as of now
};

// A mailto: link to `supportEmail` with at most a subject of URL-encoded ASCII.
bool isSupportMailLink(std::string_view text, std::string_view supportEmail);

}  // namespace mivo::host
