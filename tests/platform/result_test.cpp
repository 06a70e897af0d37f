/*
 * Tests Result and Status: QX_TRY yields a success's value or returns the first error,
 * os_error_text pairs the system message with its number, and values move out.
 */
#include "platform/result.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qx {
namespace {

Result<int> half(int x) {
  if (x % 2 != 0) return err("odd number " + std::to_string(x));
  return x / 2;
}

Result<int> quarter(int x) {
  // quarter(6) gets 3 from half, then half(3) fails, so the error is "odd number 3"; quarter(5)
  // stops at the first half.
  const int h = QX_TRY(half(x));
  return QX_TRY(half(h));
}

Status check_even(int x) {
  // Used as a statement, QX_TRY's value is dropped and only its error returns.
  QX_TRY(half(x));
  return ok();
}

TEST(Result, TryPropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).message(), "odd number 3");
  EXPECT_EQ(quarter(5).message(), "odd number 5");
  EXPECT_TRUE(check_even(4).ok());
  EXPECT_EQ(check_even(3).message(), "odd number 3");
}

TEST(Result, OsErrorTextMatchesTheSystemMessage) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EEXIST, "File exists (os error 17)"},
      {ENOSPC, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.code), c.text);
}

TEST(Result, MovesOutOwnedValues) {
  Result<std::string> r = std::string("abc");
  std::string s = std::move(r).value();
  EXPECT_EQ(s, "abc");
  Result<std::string> from_literal = "lit";
  EXPECT_EQ(*from_literal, "lit");
}

}  // namespace
}  // namespace qx
