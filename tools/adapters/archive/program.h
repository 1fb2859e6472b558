// The archives whose header stands inside a program's bytes, as an
// extractor finds the archive of a self-extractor behind its program: an
// lzh or arj header, a rar or 7z signature, each checked by what chance
// rarely passes (a header's checksum or CRC). Only reads.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "tools/adapters/archive/formats.h"

namespace archive {

// Calls `found` with the format and the offset of each header found in
// `bytes` (the program part of a file that begins "MZ"), in the order of
// their offsets.
void archives_in_program(std::string_view bytes,
                         const std::function<void(const adapters::FormatRow& row, size_t at)>& found);

}  // namespace archive
