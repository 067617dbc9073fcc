// A moment as UTC text, in strftime's `format`: the account service's dates (a birth date's
// bound, the mails' Date header, the log's and the admin commands' times).
#pragma once

#include <cstdint>
#include <string>

namespace mivo::accounts {

std::string utcText(std::int64_t secondsSince1970, const char* format);

}  // namespace mivo::accounts
