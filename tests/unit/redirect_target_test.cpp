#include <gtest/gtest.h>

#include "platform/redirect_target.h"

namespace mivo::platform {
namespace {

TEST(RedirectTarget, ResolvesLocationsAgainstTheCurrentRequest) {
  const HttpTarget current{true, "status.example", 8443, "/api/online.json?x=1"};
  struct Case {
    std::string_view location;
    std::optional<HttpTarget> expected;
  };
  const Case cases[] = {
      {"/r/8", HttpTarget{true, "status.example", 8443, "/r/8"}},
      {"next.json", HttpTarget{true, "status.example", 8443, "/api/next.json"}},
      {"https://cdn.example/online.json", HttpTarget{true, "cdn.example", 443, "/online.json"}},
      {"HTTP://cdn.example:8080", HttpTarget{false, "cdn.example", 8080, "/"}},
      {"//mirror.example/o.json#top", HttpTarget{true, "mirror.example", 443, "/o.json"}},
      {"https://[::1]:9443/x", HttpTarget{true, "::1", 9443, "/x"}},
      {"https://cdn.example?q=1", HttpTarget{true, "cdn.example", 443, "/?q=1"}},
      {"ftp://files.example/online.json", std::nullopt},
      {"https://cdn.example:99999/", std::nullopt},
      {"https:///nohost", std::nullopt},
      {"", std::nullopt},
      // "://" after the start is text of the path or the query, not a scheme.
      {"/online.json?from=https://old.example",
       HttpTarget{true, "status.example", 8443, "/online.json?from=https://old.example"}},
      {"next.json?back=http://a.example/",
       HttpTarget{true, "status.example", 8443, "/api/next.json?back=http://a.example/"}},
      {"mailto:ops@example.org", std::nullopt},  // a scheme, but not one that is followed
      {"svn+ssh://host.example/x", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolveRedirect(current, c.location), c.expected) << c.location;
}

}  // namespace
}  // namespace mivo::platform
