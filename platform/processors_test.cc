#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace platform {
namespace {

// Confined to one processor of its mask, the process counts one; the mask
// is put back afterwards.
TEST(UsableProcessors, FollowsTheAffinityMask) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(UsableProcessors(), CPU_COUNT(&before));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int confined = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(confined, 1);
}

}  // namespace
}  // namespace platform
