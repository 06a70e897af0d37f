#include "platform/shell/state_registry.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

struct First {
  int n = 1;
};
struct Second {};

TEST(StateRegistry, OneStatePerTypeInRegistrationOrder) {
  StateRegistry states;
  auto first = std::make_shared<First>();
  EXPECT_EQ(states.get<First>(), nullptr);
  ASSERT_TRUE(states.manage(first).ok());
  ASSERT_TRUE(states.manage(std::make_shared<Second>()).ok());
  // A second state of a type already managed is refused; the first one stays.
  EXPECT_FALSE(states.manage(std::make_shared<First>()).ok());
  EXPECT_EQ(states.get<First>(), first);
  EXPECT_EQ(states.types(), (std::vector<std::type_index>{typeid(First), typeid(Second)}));
}

}  // namespace
}  // namespace qx
