// The proxy setting: its addresses, how it is kept, and the choice the launcher makes of it
// at start and from the settings dialog, over a client that records what it was given.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "host/proxy_choice.h"
#include "memory_session_store.h"
#include "platform/diagnostic.h"
#include "platform/proxy_setting.h"

namespace mivo {
namespace {

using platform::ProxySetting;

// A client that only records the proxy it was given.
struct ProxyRecorder final : platform::HttpsClient {
  std::optional<std::string> get(const platform::HttpsGet&) override { return std::nullopt; }
  std::optional<platform::HttpAnswer> post(const platform::HttpPost&) override { return std::nullopt; }
  bool download(const platform::HttpsGet&, const BodySink&) override { return false; }
  void setProxy(const ProxySetting& proxy) override { given.push_back(proxy); }
  std::vector<ProxySetting> given;
};

TEST(ProxySetting, AddressesAreReadStrictly) {
  struct Case {
    const char* text;
    std::optional<std::string> read;  // as proxyAddress or describeProxy writes it back
  };
  const Case cases[] = {
      {"system", "system"},
      {"none", "none"},
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"socks5://[::1]:1080", "socks5://[::1]:1080"},
      {"http://proxy.example:3128/", "http://proxy.example:3128"},
      {"http://proxy.example", std::nullopt},            // the port is needed
      {"http://proxy.example:0", std::nullopt},
      {"http://proxy.example:65536", std::nullopt},
      {"http://user:secret@proxy.example:3128", std::nullopt},  // no sign-in in the address
      {"https://proxy.example:3128", std::nullopt},
      {"socks4://proxy.example:1080", std::nullopt},
      {"http://proxy example:3128", std::nullopt},
      {"http://proxy.example:3128/path", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto proxy = platform::parseProxyAddress(c.text);
    ASSERT_EQ(proxy.has_value(), c.read.has_value()) << c.text;
    if (!proxy) continue;
    EXPECT_EQ(proxy->mode == ProxySetting::Mode::kNamed ? platform::proxyAddress(*proxy)
                                                         : platform::describeProxy(*proxy),
              *c.read)
        << c.text;
  }
}

TEST(ProxySetting, KeptWithItsSignInButDescribedWithoutThePassword) {
  ProxySetting proxy = *platform::parseProxyAddress("socks5://proxy.example:1080");
  proxy.user = "player";
  proxy.password = "pa55-word";
  EXPECT_EQ(host::decodeProxySetting(host::encodeProxySetting(proxy)), proxy);
  EXPECT_EQ(platform::describeProxy(proxy), "socks5://proxy.example:1080 (user player)");
  for (const char* bad : {"", "{}", "[]", R"({"proxy":"ftp://x:1"})", R"({"proxy":"none","user":"a"})",
                          R"({"proxy":"http://x:1","user":7})"}) {
    EXPECT_FALSE(host::decodeProxySetting(bad)) << bad;
  }
}

class ProxyChoices : public ::testing::Test {
 protected:
  ProxyChoices() {
    platform::setDiagnosticSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines.emplace_back(line);
    });
  }
  ~ProxyChoices() override { platform::setDiagnosticSink({}); }
  std::string log() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  ProxyRecorder client;
  testing::MemorySessionStore store;
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

TEST_F(ProxyChoices, AtStartTheCommandLineThenTheKeptSettingThenTheSystems) {
  ProxySetting kept = *platform::parseProxyAddress("http://proxy.example:3128");
  kept.user = "player";
  kept.password = "pa55-word";
  struct Case {
    const char* name;
    std::optional<std::string> keptText;
    std::optional<std::string> argument;
    std::string inForce;  // describeProxy of what the client was given
    std::string page;
  };
  const Case cases[] = {
      {"nothing kept", std::nullopt, std::nullopt, "system",
       R"({"proxy":"system","user":"","hasPassword":false,"forThisRun":false})"},
      {"kept", host::encodeProxySetting(kept), std::nullopt, "http://proxy.example:3128 (user player)",
       R"({"proxy":"http://proxy.example:3128","user":"player","hasPassword":true,"forThisRun":false})"},
      {"for this run", host::encodeProxySetting(kept), "none", "none",
       R"({"proxy":"none","user":"","hasPassword":false,"forThisRun":true})"},
      {"an argument that is no address", host::encodeProxySetting(kept), "http://secret@x",
       "http://proxy.example:3128 (user player)",
       R"({"proxy":"http://proxy.example:3128","user":"player","hasPassword":true,"forThisRun":false})"},
      {"a kept text that cannot be read", "garbage", std::nullopt, "system",
       R"({"proxy":"system","user":"","hasPassword":false,"forThisRun":false})"},
  };
  for (const Case& c : cases) {
    store.kept = c.keptText;
    client.given.clear();
    lines.clear();
    host::ProxyChoice choice(client, &store, c.argument);
    choice.applyAtStart();
    ASSERT_EQ(client.given.size(), 1u) << c.name;
    EXPECT_EQ(platform::describeProxy(client.given[0]), c.inForce) << c.name;
    EXPECT_EQ(choice.forPage(), c.page) << c.name;
    EXPECT_EQ(store.kept, c.keptText) << c.name << ": a start changes nothing kept";
    EXPECT_NE(log().find("start: proxy " + c.inForce), std::string::npos) << c.name << log();
    EXPECT_EQ(log().find("pa55-word"), std::string::npos) << c.name;
    EXPECT_EQ(log().find("secret"), std::string::npos) << c.name;
  }
}

TEST_F(ProxyChoices, TheSettingsDialogKeepsItAndItAppliesAtOnce) {
  host::ProxyChoice choice(client, &store, std::nullopt);
  choice.applyAtStart();
  EXPECT_EQ(choice.save(R"({"proxy":"socks5://127.0.0.1:1080","user":"player","password":"pa55-word"})"),
            R"({"ok":true})");
  EXPECT_EQ(platform::describeProxy(client.given.back()), "socks5://127.0.0.1:1080 (user player)");
  EXPECT_EQ(client.given.back().password, "pa55-word");
  EXPECT_EQ(host::decodeProxySetting(*store.kept), client.given.back());
  // Saved again without a password (the dialog never shows it): the kept one stays...
  EXPECT_EQ(choice.save(R"({"proxy":"socks5://127.0.0.1:1080","user":"player"})"), R"({"ok":true})");
  EXPECT_EQ(client.given.back().password, "pa55-word");
  // ...but not for another user or proxy.
  EXPECT_EQ(choice.save(R"({"proxy":"socks5://127.0.0.1:1080","user":"other"})"), R"({"ok":true})");
  EXPECT_EQ(client.given.back().password, "");
  EXPECT_EQ(choice.save(R"({"proxy":"none","user":"ignored","password":"ignored"})"), R"({"ok":true})");
  EXPECT_EQ(client.given.back(), *platform::parseProxyAddress("none"));

  const std::size_t applied = client.given.size();
  const auto kept = store.kept;
  for (const char* refused : {R"({"proxy":"socks5://127.0.0.1"})", R"({"proxy":"http://x:1","user":"a:b"})",
                              R"({"proxy":"http://x:1","user":"a","password":"line\nbreak"})", "[]", "not json"}) {
    EXPECT_NE(choice.save(refused).find(R"("ok":false)"), std::string::npos) << refused;
  }
  EXPECT_EQ(client.given.size(), applied) << "nothing refused is applied";
  EXPECT_EQ(store.kept, kept) << "nor kept";
}

}  // namespace
}  // namespace mivo
