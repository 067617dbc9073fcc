// What the launcher's log must do over a platform's real storage: lines in order, time-
// stamped, the file kept under its limit with one previous file, nothing lost at a turn.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/log_file.h"

namespace mivo::testing {

// `read(true)` reads the previous file, `read(false)` the current one; none when missing.
inline void expectLogTurnsOverWithinItsLimit(
    platform::LogStorage& storage, const std::function<std::optional<std::string>(bool)>& read) {
  using namespace std::chrono;
  const sys_seconds when =
      sys_days(year(2026) / December / 15) + hours(11) + minutes(38) + seconds(7);
  platform::LogFile log(storage);
  log.write("mivo-launcher: first", when);
  EXPECT_EQ(read(false), "2026-12-15 11:38:07Z mivo-launcher: first\n");
  EXPECT_EQ(read(true), std::nullopt);

  std::string all = *read(false);
  const std::string filler(1000, 'x');
  for (int i = 0; i < 300; ++i) {
    const std::string line = std::to_string(i) + filler;
    log.write(line, when);
    all += "2026-12-15 11:38:07Z " + line + "\n";
  }
  const auto previous = read(true);
  const auto current = read(false);
  ASSERT_TRUE(previous && current);
  EXPECT_LE(previous->size(), platform::kMaxLogBytes);
  EXPECT_LE(current->size(), platform::kMaxLogBytes);
  EXPECT_EQ(*previous + *current, all) << "a line was lost or split at the turn";

  // The next turn replaces the older previous file.
  for (int i = 0; i < 300; ++i) log.write(filler, when);
  EXPECT_NE(read(true)->substr(0, 60), previous->substr(0, 60));
  EXPECT_LE(read(false)->size(), platform::kMaxLogBytes);
}

}  // namespace mivo::testing
