// The account service's rules that need no database: what a registration may hold, what
// an address is, the refusals' texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mivo::accounts {

// A well-formed address (one '@', a dotted domain, no spaces), lower-cased; none for
// anything else.
std::optional<std::string> normalisedEmail(std::string_view text);

// 3 to 24 letters (any script), digits, '_', '-' or '.'.
bool isValidUsername(std::string_view text);

// The user name as it is compared for uniqueness: ASCII and Cyrillic letters in lower
// case ("Иван" and "иВАН" are one name).
std::string usernameKey(const std::string& username);

// UTF-8 text without control characters (a line a player reads).
bool isDisplayText(std::string_view text);

// At least 8 characters (code points).
bool isValidPassword(std::string_view text);

// YYYY-MM-DD, a real date, before `today` (YYYY-MM-DD as well).
bool isValidBirthDate(std::string_view text, std::string_view today);

}  // namespace mivo::accounts
