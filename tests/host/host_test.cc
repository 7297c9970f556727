// The host's ownership rules that no script can show: one Host at a time,
// in every build.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "host/host.h"

namespace {

TEST(HostTest, ASecondHostIsRefusedWhileTheFirstLives) {
  std::optional<kx::Host> first;
  first.emplace();
  EXPECT_THROW(kx::Host second, std::logic_error);
  // The refused one changed nothing: the first still serves, and once it is
  // gone another may be made.
  EXPECT_FALSE(first->TakeInterrupt());
  first.reset();
  EXPECT_NO_THROW(kx::Host again);
}

}  // namespace
