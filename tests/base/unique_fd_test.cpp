// The owning file descriptor: closed once, by its one owner.
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

// Follows raw descriptor numbers through UniqueFd's moves, resets and releases, asking the kernel
// whether each is still open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesWhenItsOwnerEndsAndNotBefore) {
  int raw = -1;
  {
    UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = fd.get();
    ASSERT_TRUE(fd);
    UniqueFd moved = std::move(fd);
    EXPECT_FALSE(fd);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));
}

TEST(UniqueFd, ResetReleaseAndClose) {
  UniqueFd fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int first = fd.get();
  // The replacement is opened while first is still held, so the two numbers differ and
  // isOpen(first) tells about the old descriptor alone.
  fd.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(isOpen(first));
  const int second = fd.release();
  EXPECT_FALSE(fd);
  EXPECT_TRUE(isOpen(second));
  // After release() the descriptor is open without an owner; taking it back lets close() end it.
  fd.reset(second);
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(isOpen(second));
  EXPECT_TRUE(fd.close());  // nothing held: nothing to fail
}

}  // namespace
