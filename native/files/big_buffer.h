// Large text buffers: fewer page faults while they are first written.
#pragma once

#include <cstddef>

namespace nubo {

// Asks the kernel to back the untouched buffer [buf, buf + len) with huge
// pages when it is large; a hint only, so failures are ignored.
void prefer_huge_pages(char* buf, std::size_t len);

}  // namespace nubo
