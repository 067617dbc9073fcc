// A player's sign-in kept between starts: the account service's opaque token and the user
// name it gave. The page hands them over (saveSession), asks for them at load
// (loadSession) and lets them go (forgetSession); they are checked on the way in and out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/session_store.h"

namespace mivo::host {

inline constexpr std::size_t kMaxTokenChars = 512;
inline constexpr std::size_t kMaxUserNameBytes = 256;

struct KeptSession {
  std::string token;
  std::string username;
};

// None for a token that is empty, too long or not printable ASCII, or a user name that is
// too long or not UTF-8 text without control characters.
std::optional<KeptSession> acceptableSession(std::string token, std::string username);

std::string encodeKeptSession(const KeptSession& session);
// None for anything encodeKeptSession did not write.
std::optional<KeptSession> decodeKeptSession(std::string_view text);

// The bound functions' work over the store: saveSession answers whether it was kept,
// loadSession the JSON object {"token","username"} or "null", forgetSession true.
bool saveSession(platform::SessionStore& store, std::string token, std::string username);
std::string loadSession(platform::SessionStore& store);
bool forgetSession(platform::SessionStore& store);

// The address of the last sign-in on this PC (what the player typed in the sign-in field):
// UTF-8 text without control characters, at most kMaxSignInAddressBytes. saveSignInAddress
// answers whether it was kept; loadSignInAddress gives it as a JSON string, or "null".
inline constexpr std::size_t kMaxSignInAddressBytes = 254;
bool saveSignInAddress(platform::SessionStore& store, const std::string& address);
std::string loadSignInAddress(platform::SessionStore& store);

}  // namespace mivo::host
