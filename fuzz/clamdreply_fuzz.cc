// The clamd client's reading of what the daemon sent for one scan: whatever
// the bytes, the message it makes of them is printable, and a verdict comes
// only from one reply ended by its one NUL, the last byte: a clean verdict
// is exactly OK after the subject of the mode, and a found verdict gives
// back the whole reply when written out again. The first byte picks the
// mode.
#include <string>
#include <string_view>

#include "fuzz/fuzz.h"
#include "tools/adapters/clamd/clamd.h"

namespace {

bool printable(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return true;
}

// The part after "fd[N]: " or "stream: ", or the whole reply.
std::string_view after_subject(std::string_view reply, bool descriptor) {
  if (!descriptor) return reply.starts_with("stream: ") ? reply.substr(8) : reply;
  size_t close = reply.find("]: ");
  return reply.starts_with("fd[") && close != std::string_view::npos ? reply.substr(close + 3) : reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool descriptor = data[0] & 1;
  std::string_view received(reinterpret_cast<const char*>(data) + 1, size - 1);
  clamd::ScanResult r = clamd::parse_reply(received, descriptor);
  using V = clamd::ScanResult::Verdict;
  FUZZ_CHECK(printable(r.detail));
  FUZZ_CHECK(printable(clamd::shown(received)));
  if (r.verdict == V::kFault) return 0;
  // A verdict: one NUL, and it is the last byte.
  FUZZ_CHECK(!received.empty() && received.find('\0') == received.size() - 1);
  std::string_view reply = received.substr(0, received.size() - 1);
  std::string_view rest = after_subject(reply, descriptor);
  FUZZ_CHECK(rest.size() < reply.size());
  if (r.verdict == V::kClean) FUZZ_CHECK(rest == "OK" && r.detail.empty());
  if (r.verdict == V::kFound) {
    FUZZ_CHECK(!r.detail.empty() && r.detail.find(' ') == std::string::npos);
    FUZZ_CHECK(std::string(rest) == r.detail + " FOUND");
  }
  return 0;
}
