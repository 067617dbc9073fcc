// When the launcher looks for its own update: never during start-up, in the background.
#pragma once

#include <chrono>
#include <functional>

namespace mivo::update {

inline constexpr std::chrono::seconds kFirstCheckDelay{3};  // after the page has come up
inline constexpr std::chrono::hours kCheckPeriod{6};

// On a thread of its own, detached (it ends with the process): `prepare` at once, then
// `check` after kFirstCheckDelay and every kCheckPeriod after that.
void startUpdateChecks(std::function<void()> prepare, std::function<void()> check);

}  // namespace mivo::update
