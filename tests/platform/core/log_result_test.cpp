// The log's sinks and the result type shared by every facility.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/result.h"

namespace engine {
namespace {

TEST(Log, EverySinkSeesEachLineWhileItLives) {
  std::vector<std::string> outer, inner, all;
  // Declared first and alive until the test ends, so it also collects "after", which is logged
  // once both other guards are gone.
  LogSinkGuard quiet([&](std::string_view l) { all.emplace_back(l); }, false);
  {
    LogSinkGuard a([&](std::string_view l) { outer.emplace_back(l); }, false);
    log("first");
    {
      LogSinkGuard b([&](std::string_view l) { inner.emplace_back(l); }, false);
      log("second");
    }
    log("third");
  }
  log("after");
  EXPECT_EQ(outer, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"second"}));
  EXPECT_EQ(all, (std::vector<std::string>{"first", "second", "third", "after"}));
}

TEST(Log, SinksMayGoInAnyOrder) {
  std::vector<std::string> a, b;
  // Held by pointer so the older guard can go before the newer one; plain scopes would force the
  // reverse order.
  auto ga = std::make_unique<LogSinkGuard>([&](std::string_view l) { a.emplace_back(l); }, false);
  auto gb = std::make_unique<LogSinkGuard>([&](std::string_view l) { b.emplace_back(l); }, false);
  ga.reset();  // the outer one first
  log("only b");
  gb.reset();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b, std::vector<std::string>{"only b"});
}

Result<int> parsePositive(int v) {
  // Zero is refused along with negative numbers. The text carries the value, so -1 gives "value -1
  // is not positive".
  if (v <= 0) return fail("value " + std::to_string(v) + " is not positive");
  return v;
}
Status check(bool ok) {
  if (!ok) return fail("check failed");
  // Empty braces make the successful Status, which has no value to carry.
  return {};
}

TEST(Result, CarriesAValueOrAnError) {
  Result<int> good = parsePositive(3);
  // Stops the test here on an error, before value() is read below.
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(bool(good));
  EXPECT_EQ(good.value(), 3);
  EXPECT_EQ(*good, 3);
  Result<int> bad = parsePositive(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "value -1 is not positive");

  Result<std::string> moved = std::string("text");
  // Called on an rvalue, so the string can be moved out; the test doesn't read moved again.
  std::string out = std::move(moved).value();
  EXPECT_EQ(out, "text");
  // The temporary lives to the end of the full expression, so the arrow may reach into it.
  EXPECT_EQ(Result<std::string>(std::string("abc"))->size(), 3u);

  EXPECT_TRUE(check(true).ok());
  Status s = check(false);
  EXPECT_FALSE(s);
  EXPECT_EQ(s.error(), "check failed");
}

}  // namespace
}  // namespace engine
