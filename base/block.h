// The one block size of the suite's streams: lists and work files are read
// and written, copied and unpacked in blocks of this many bytes, so that
// what a program holds does not grow with what it reads.
#pragma once

#include <cstddef>

namespace base {

inline constexpr size_t kBlock = size_t{1} << 18;  // 256 KiB

}  // namespace base
