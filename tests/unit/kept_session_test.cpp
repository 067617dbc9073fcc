// The kept sign-in's rules: what the page may hand over, and what is read back.
#include <gtest/gtest.h>

#include "host/kept_session.h"
#include "json/json_writer.h"
#include "memory_session_store.h"

namespace mivo::host {
namespace {

// Pins the limits on both parts: a token of 512 characters is kept and one of 513 refused, and a
// name may be empty but not 257 bytes long, nor hold control characters or broken UTF-8.
TEST(KeptSession, OnlyAPlainTokenAndATextNameAreKept) {
  struct Case {
    std::string token;
    std::string username;
    bool kept;
  };
  const Case cases[] = {
      {"abc.DEF-123_~+/=", "Игрок_1", true},
      {std::string(512, 't'), "", true},
      {std::string(513, 't'), "name", false},
      {"", "name", false},
      {"two words", "name", false},
      {"tab\there", "name", false},
      {"токен", "name", false},
      {"token", "line\nbreak", false},
      {"token", std::string("nul\0inside", 10), false},
      {"token", std::string(257, 'n'), false},
      {"token", "\xff\xfe", false},
  };
  for (const Case& c : cases) {
    // A new store for each case, so a session kept earlier can't pass for this one's.
    testing::MemorySessionStore store;
    EXPECT_EQ(saveSession(store, c.token, c.username), c.kept) << c.token << " / " << c.username;
    EXPECT_EQ(store.kept.has_value(), c.kept) << c.token;
    // A refused session reads back as the text null, which is JSON, and not as an empty string.
    EXPECT_EQ(loadSession(store),
              c.kept ? encodeKeptSession({c.token, c.username}) : std::string("null"));
  }
}

TEST(KeptSession, WhatWasNotWrittenByTheLauncherReadsAsNoSession) {
  testing::MemorySessionStore store;
  ASSERT_TRUE(saveSession(store, "tok", "Игрок \"1\""));
  EXPECT_EQ(loadSession(store), R"({"token":"tok","username":"Игрок \"1\""})");
  // The last two are well-formed JSON: one has a member too many, the other a token with a space.
  // Reading therefore applies the token rule again and wants exactly the two members.
  for (const char* damaged :
       {"", "{", "null", "[]", R"({"token":"tok"})", R"({"token":5,"username":""})",
        R"({"token":"tok","username":"x","extra":1})", R"({"token":"a b","username":""})"}) {
    // Put straight into the store, past the checks that saveSession makes.
    store.kept = damaged;
    EXPECT_EQ(loadSession(store), "null") << damaged;
  }
  EXPECT_TRUE(forgetSession(store));
  EXPECT_FALSE(store.kept);
  EXPECT_TRUE(forgetSession(store));  // nothing kept: still true
}

// The last sign-in's address: text the player typed, read back only as it was written.
TEST(KeptSession, TheLastSignInAddressIsPlainTextReadBackAsWritten) {
  struct Case {
    std::string address;
    bool kept;
  };
  const Case cases[] = {
      {"ivan@fort.example", true},
      {"Игрок \"1\"", true},
      {std::string(254, 'a'), true},
      {std::string(255, 'a'), false},
      {"", false},
      {"line\nbreak", false},
      {"\xff\xfe", false},
  };
  // The limit lies between 254 and 255 bytes. What was refused leaves the store empty and loads as
  // null.
  for (const Case& c : cases) {
    testing::MemorySessionStore store;
    EXPECT_EQ(saveSignInAddress(store, c.address), c.kept) << c.address;
    EXPECT_EQ(loadSignInAddress(store), c.kept ? json::quoteJsonString(c.address) : "null")
        << c.address;
  }
  testing::MemorySessionStore store;
  // The last two are proper JSON strings, but they hold an empty address and a NUL, and saving
  // would refuse those as well.
  for (const char* damaged : {"", "\"", "null", "5", "[\"a@b\"]", R"("")", R"("a\u0000b")"}) {
    store.kept = damaged;
    EXPECT_EQ(loadSignInAddress(store), "null") << damaged;
  }
}

}  // namespace
}  // namespace mivo::host
