// The bounds on what one upload may unpack to, shared by pkunzip (which
// stops an unpacking past them) and scan (whose scanner limits are raised
// to them, so that nothing pkunzip let through is skipped unscanned): all
// members together in bytes, the files and folders, the unpacked bytes per
// upload byte, the time to test and unpack (or to scan) one upload, how
// deep an archive may lie inside the upload, and the memory (address
// space) of an outside tool that unpacks. Each has its default below and
// an environment variable that changes it (a whole number above 0), one
// row each of the adapters' settings (tools/adapters/settings.h).
//
// The ratio bound counts only past the first 64 MiB, so that a small
// upload of a very compressible file still passes; the defaults pass
// archives of a few hundred megabytes and stop a 4 MB one that unpacks to
// 4 GB after 400 MB. The time bound keeps an upload that makes a tool
// hang (or crawl) from stopping the testing of all the others: it is
// rejected as not testable instead. An archive inside the upload is
// unpacked too, and counts against the same bounds as the upload; the
// memory bound keeps a tool that an upload makes ask for more memory than
// the machine has from stopping the batch or the machine.
#pragma once

#include <cstdint>
#include <string_view>

namespace adapters {

struct Bounds {
  uint64_t max_bytes = uint64_t{2} << 30;
  uint64_t max_members = 20000;
  uint64_t max_ratio = 100;
  uint64_t max_seconds = 600;
  uint64_t max_depth = 5;
  uint64_t max_memory = uint64_t{1} << 30;
  static constexpr uint64_t kRatioFloor = uint64_t{64} << 20;

  // The most that an upload of `upload_size` bytes may unpack to.
  uint64_t bytes_for(uint64_t upload_size) const {
    uint64_t by_ratio =
        upload_size > UINT64_MAX / max_ratio ? UINT64_MAX : upload_size * max_ratio;
    if (by_ratio < kRatioFloor) by_ratio = kRatioFloor;
    return by_ratio < max_bytes ? by_ratio : max_bytes;
  }
};

// The largest file ClamAV's scanner reads whole, clamd and clamscan alike
// (ClamAV 1.4: libclamav lowers any larger file size limit to this, and a
// file past it is reported Heuristics.Limits.Exceeded.MaxFileSize). A file
// of an upload past it is too large to scan: the upload counts as
// untested, never as infected. With FILEAREA_UNPACK_MAX_BYTES at most
// this, no file pkunzip lets through is past it.
inline constexpr uint64_t kLargestScannedFile = 2147483645;

// A whole number above 0 in decimal digits, as every bound is given.
inline bool whole_number(const char* text, uint64_t& n) {
  n = 0;
  if (*text == '\0') return false;
  for (const char* p = text; *p; ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (digit > 9 || n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  return n > 0;
}

// A count that a tool printed (7zz's "Files:", clamscan's "Scanned
// files:"): digits alone, at most 19 of them, so that it fits; 0 counts.
inline bool tool_count(std::string_view text, uint64_t& n) {
  n = 0;
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace adapters
