// The process tests' own set-up where package builders run them: in a plain chroot, whose "/" is
// a folder rather than a mount point, they still get a PID namespace with a private /proc.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/process.h"

namespace {

// Builds a chroot from the machine's /usr and /etc (bound, not copied), with /proc and /dev
// mounted as a package builder mounts them, and runs one process test of this program in it.
const char* const kInChroot = R"sh(set -e
root=$1 build=$2 program=$3
mkdir -p "$root/usr" "$root/etc" "$root/proc" "$root/dev" "$root/tmp" "$root$build"
chmod 1777 "$root/tmp"
for d in bin sbin lib lib64; do
  if [ -L "/$d" ]; then ln -s "$(readlink "/$d")" "$root/$d"
  elif [ -d "/$d" ]; then mkdir -p "$root/$d"; mount --rbind "/$d" "$root/$d"; fi
done
mount --rbind /usr "$root/usr"
mount --rbind /etc "$root/etc"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --bind "$build" "$root$build"
if mountpoint -q "$root"; then echo "the chroot's / is a mount point" >&2; exit 97; fi
exec chroot "$root" "$program" --gtest_filter=Resident.StopWhileWaitingForSteamVR
)sh";

TEST(Isolation, AProcessTestGetsItsOwnPidNamespaceInAChrootWhoseRootIsNoMountPoint) {
  if (geteuid() != 0) GTEST_SKIP() << "a chroot and its mounts need root";
  if (test_support::run("/usr/bin/unshare", {"--mount", "--propagation", "private", "true"}).status != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  test_support::TempDir dir;
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const test_support::RunResult result =
      test_support::run("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", kInChroot,
                                             "sh", dir / "root", VELTRUN_BINARY_DIR, self});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[isolation] private PID namespace with its own /proc"), std::string::npos)
      << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos) << result.out << result.err;
}

}  // namespace
