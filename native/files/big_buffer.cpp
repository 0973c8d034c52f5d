/*
 * Shrinks a large buffer to the whole 2 MiB pages inside it and passes that range to madvise,
 * whose result is ignored.
 */
#include "files/big_buffer.h"

#include <cstdint>
#include <sys/mman.h>

namespace nubo {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the faults cost less than the advice.
constexpr std::size_t kWorthIt = std::size_t{8} << 20;
}  // namespace

void prefer_huge_pages(char* buf, std::size_t len) {
  if (len < kWorthIt) return;
  const auto start = reinterpret_cast<std::uintptr_t>(buf);
  // A start at 3 MiB rounds up to 4 MiB; the end rounds down.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + len) & ~(kHugePage - 1);
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace nubo
