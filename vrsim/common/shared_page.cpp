// The shared page: a sealed memfd mapped on both sides; its clock word doubles as a futex, which
// works between processes on a shared mapping, and its serving lock is a robust process-shared
// mutex, which the kernel marks as its owner's death when the server's thread ends holding it.
#include "vrsim/common/shared_page.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "base/clock.h"

namespace vrsim {
namespace {

constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;
constexpr size_t kPageBytes = 4096;
static_assert(sizeof(PageLayout) <= kPageBytes);

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool robustListKnown() {
  void* head = nullptr;
  size_t length = 0;
  return syscall(SYS_get_robust_list, 0, &head, &length) == 0 && head != nullptr;
}

}  // namespace

size_t pageCallIndex(Op op) {
  for (size_t i = 0; i < kPageCalls.size(); ++i)
    if (kPageCalls[i] == op) return i;
  return kPageCalls.size();
}

SharedPage::~SharedPage() { reset(); }

void SharedPage::reset() {
  // Let go before unmapping: a lock left held lies on this thread's robust list, which the
  // kernel would follow into whatever is mapped there later.
  // Only its holder can: after that thread ended, the kernel has let go for it.
  if (holding_ && pthread_equal(holder_, pthread_self())) pthread_mutex_unlock(&page_->serving);
  holding_ = false;
  if (page_) munmap(page_, kPageBytes);
  page_ = nullptr;
  closeFd();
}

void SharedPage::closeFd() { fd_.reset(); }

bool SharedPage::create(std::string& error) {
  reset();
  UniqueFd fd(memfd_create("veltrun-vrsim-page", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd) {
    error = failure("memfd_create");
    return false;
  }
  if (ftruncate(fd.get(), kPageBytes) != 0 || fcntl(fd.get(), F_ADD_SEALS, kSizeSeals | F_SEAL_SEAL) != 0) {
    error = failure("sealing the page memfd");
    return false;
  }
  void* base = mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (base == MAP_FAILED) {
    error = failure("mmap(page)");
    return false;
  }
  fd_ = std::move(fd);
  page_ = new (base) PageLayout{};
  // Taken only where the kernel lets go for a thread that ends holding it: it does so for the
  // threads whose robust list it knows, which it does not under qemu's user-mode emulation, where
  // a lock left by a killed server would say "served" for ever.
  if (!robustListKnown()) return true;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  const int made = pthread_mutex_init(&page_->serving, &attributes);
  pthread_mutexattr_destroy(&attributes);
  // Without the lock the page still works: the application then looks at the socket each time.
  holding_ = made == 0 && pthread_mutex_lock(&page_->serving) == 0;
  holder_ = pthread_self();
  return true;
}

bool SharedPage::served() const {
  if (!page_) return false;
  const int r = pthread_mutex_trylock(&page_->serving);
  if (r == EBUSY) return true;
  // Taken: it was let go, or its owner died (then it is left unrecoverable, and every later
  // try fails at once). Given back at once, so that it never lies on this thread's robust list.
  if (r == 0 || r == EOWNERDEAD) pthread_mutex_unlock(&page_->serving);
  return false;
}

bool SharedPage::open(int passed, std::string& error) {
  reset();
  const UniqueFd fd(passed);  // the mapping, once made, outlives it
  struct stat st {};
  const int seals = fcntl(fd.get(), F_GET_SEALS);
  if (seals < 0 || (seals & kSizeSeals) != kSizeSeals) {
    error = "the shared page is not a memfd sealed against resizing";
  } else if (fstat(fd.get(), &st) != 0 || static_cast<size_t>(st.st_size) < kPageBytes) {
    error = "the shared page is smaller than " + std::to_string(kPageBytes) + " bytes";
  } else {
    void* base = mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (base != MAP_FAILED) {
      page_ = std::launder(static_cast<PageLayout*>(base));
      return true;
    }
    error = failure("mmap(page)");
  }
  return false;
}

void SharedPage::moveClock() {
  if (!page_) return;
  page_->clock.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&page_->clock), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool SharedPage::waitClock(uint32_t seen, int64_t deadlineNs) const {
  for (;;) {
    if (page_->clock.load(std::memory_order_acquire) != seen) return true;
    if (monotonicNs() >= deadlineNs) return false;
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time; it returns at once when the word
    // moved already, and on a signal or a wake the loop looks again.
    timespec until{static_cast<time_t>(deadlineNs / 1000000000), static_cast<long>(deadlineNs % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&page_->clock), FUTEX_WAIT_BITSET, seen, &until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
  }
}

}  // namespace vrsim
