#include "runtime/textfile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "host/dosname.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define FILEAREA_SSE2 1
#else
#define FILEAREA_SSE2 0
#endif

namespace rt {
namespace {

// The input files now open, for the check that nothing being read is
// opened for writing.
std::vector<InputFile*>& open_inputs() {
  static auto* inputs = new std::vector<InputFile*>;  // outlives every file
  return *inputs;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Bytes that end or change a line: CR, LF, NUL and 1Ah.
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    special[0x0D] = special[0x0A] = special[0x00] = special[0x1A] = true;
  }
};
constexpr SpecialTable kSpecial;

// The first byte of [p, e) that ends or changes a line, or e. Sixteen bytes
// are compared at once where the processor has the instructions for it;
// elsewhere, and for the last few bytes, eight are looked at together while
// none of them is below 1Bh, which holds for the plain text of nearly every
// line (the four special bytes all are).
const char* plain_run_end(const char* p, const char* e) {
#if FILEAREA_SSE2
  const __m128i cr = _mm_set1_epi8(0x0D), lf = _mm_set1_epi8(0x0A);
  const __m128i nul = _mm_setzero_si128(), eof = _mm_set1_epi8(0x1A);
  while (e - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, eof)));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  for (;;) {
    while (e - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (((w - kOnes * 0x1B) & ~w & kHigh) != 0) break;  // some byte is below 1Bh
      p += 8;
    }
    const char* stop = e - p >= 8 ? p + 8 : e;
    for (; p < stop; ++p)
      if (kSpecial.special[static_cast<unsigned char>(*p)]) return p;
    if (p == e) return p;
  }
}

}  // namespace

int map_file_name(std::string_view name, std::string& path, host::Error& error) {
  error = host::Error();
  name = host::cut_at_nul(name);
  if (name.empty()) return kBadFileNameOrNumber;
  for (char c : name)
    if (host::forbidden_name_char(static_cast<unsigned char>(c))) return kBadFileName;
  error = host::current().map_name(name, path);
  return error ? failure_of(error) : 0;
}

// ---------------------------------------------------------------- input

InputFile::~InputFile() { close(); }

void InputFile::open(std::string_view name, Where where) {
  if (is_open()) fail_on(name_, kFileAlreadyOpen, host::Error(), where);
  std::string path;
  host::Error e;
  int rc = map_file_name(name, path, e);
  if (rc != 0) fail_on(host::cut_at_nul(name), rc, e, where);
  host::Host& h = host::current();
  e = h.open(path, host::OpenMode::kReadDenyWrite, handle_);
  if (e) {
    handle_ = host::kNoFile;
    fail_on(host::cut_at_nul(name), e, where);
  }
  h.stat(handle_, info_);
  name_ = std::string(host::cut_at_nul(name));
  buf_.resize(kFileBlock);
  pos_ = len_ = 0;
  marks_ = 0;
  data_end_ = false;
  pending_lf_ = false;
  open_inputs().push_back(this);
}

bool InputFile::fill(Where where) {
  if (pos_ < len_) return true;
  if (data_end_) return false;
  size_t got = 0;
  if (host::Error e = host::current().read(handle_, buf_.data(), buf_.size(), got))
    fail_on(name_, e, where);
  pos_ = 0;
  len_ = got;
  if (got == 0) data_end_ = true;
  return got != 0;
}

void InputFile::skip_pending_lf(Where where) {
  if (!pending_lf_) return;
  if (marks_ == 0 && fill(where) && buf_[pos_] == '\n') ++pos_;
  pending_lf_ = false;
}

bool InputFile::only_marks_left(Where where) {
  for (;;) {
    if (marks_ == 0) {
      if (!fill(where)) return true;
      if (buf_[pos_] != 0x1A) return false;
    }
    const char* p = buf_.data() + pos_;
    const char* e = buf_.data() + len_;
    while (p < e && *p == 0x1A) ++p;
    if (p < e) return false;
    // The block ends in the run: count it and look at the next block.
    marks_ += len_ - pos_;
    pos_ = len_;
    if (!fill(where)) return true;
  }
}

void InputFile::take_marks(std::string& line) {
  line.append(marks_, '\x1A');
  marks_ = 0;
  size_t run = pos_;
  while (run < len_ && buf_[run] == 0x1A) ++run;
  line.append(run - pos_, '\x1A');
  pos_ = run;
}

bool InputFile::at_end(Where where) {
  if (!is_open()) fail(kBadFileNameOrNumber, where);
  skip_pending_lf(where);
  return only_marks_left(where);
}

int InputFile::peek_byte(Where where) {
  if (at_end(where)) return -1;
  return marks_ != 0 ? 0x1A : static_cast<unsigned char>(buf_[pos_]);
}

unsigned char InputFile::read_byte(Where where) {
  if (at_end(where)) fail_on(name_, kInputPastEndOfFile, host::Error(), where);
  if (marks_ != 0) {
    --marks_;
    return 0x1A;
  }
  return static_cast<unsigned char>(buf_[pos_++]);
}

void InputFile::read_line(std::string& line, Where where) {
  if (at_end(where)) fail_on(name_, kInputPastEndOfFile, host::Error(), where);
  line.clear();
  if (marks_ != 0) take_marks(line);
  bool after_lf = false;  // the last character taken was a LF
  for (;;) {
    if (!fill(where)) return;
    const char* p = buf_.data() + pos_;
    const char* e = buf_.data() + len_;
    const char* q = plain_run_end(p, e);
    if (q != p) {
      line.append(p, q);
      after_lf = false;
    }
    pos_ = static_cast<size_t>(q - buf_.data());
    if (q == e) continue;
    char c = *q;
    ++pos_;
    switch (c) {
      case 0x00:
        break;
      case 0x1A:
        --pos_;
        // The end of the file when only such bytes are left; otherwise
        // they are characters of the line.
        if (only_marks_left(where)) return;
        take_marks(line);
        after_lf = false;
        break;
      case '\n':
        line.push_back('\n');
        after_lf = true;
        break;
      case '\r':
        if (after_lf) {
          line.push_back('\r');
          after_lf = false;
          break;
        }
        pending_lf_ = true;
        skip_pending_lf(where);
        return;
    }
  }
}

void InputFile::close() {
  if (!is_open()) return;
  host::current().close(handle_);
  handle_ = host::kNoFile;
  auto& inputs = open_inputs();
  inputs.erase(std::remove(inputs.begin(), inputs.end(), this), inputs.end());
  buf_.clear();
  buf_.shrink_to_fit();
}

// ---------------------------------------------------------------- output

OutputFile::~OutputFile() { close_quietly(); }

void OutputFile::open(std::string_view name, Mode mode, Where where) {
  std::string_view plain = host::cut_at_nul(name);
  if (is_open()) fail_on(name_, kFileAlreadyOpen, host::Error(), where);
  std::string path;
  host::Error e;
  int rc = map_file_name(name, path, e);
  if (rc != 0) fail_on(plain, rc, e, where);
  host::Host& h = host::current();
  host::FileInfo target;
  bool exists = h.stat(path, target).ok();
  for (InputFile* in : open_inputs()) {
    if (same_name(in->name(), plain) ||
        (exists && host::same_file(in->info(), target)))
      fail_on(plain, kFileAlreadyOpen, host::Error(), where);
  }
  whole_ = mode == Mode::kWhole;
  if (whole_) {
    // The old file is held for writing until the new one takes its place:
    // that open refuses a read-only file, a directory and a file that
    // another program holds, as an open for writing would.
    host::Handle held = host::kNoFile;
    e = exists ? h.open(path, host::OpenMode::kWrite, held) : host::Error();
    if (!e) e = h.begin_replace(path, pending_);
    if (e) {
      if (held != host::kNoFile) h.close(held);
      fail_on(plain, e, where);
    }
    pending_.held = held;  // the replace lets go of it
    handle_ = pending_.handle;
  } else {
    host::OpenMode how = mode == Mode::kAppend ? host::OpenMode::kAppend : host::OpenMode::kCreate;
    e = h.open(path, how, handle_);
    if (e) {
      handle_ = host::kNoFile;
      fail_on(plain, e, where);
    }
  }
  name_.assign(plain);
  buf_.resize(kFileBlock);
  len_ = 0;
}

void OutputFile::flush(Where where) {
  if (len_ == 0) return;
  size_t put = 0;
  host::Error e = host::current().write(handle_, buf_.data(), len_, put);
  if (e) {
    // What did not reach the disk is gone with the report; keep the rest of
    // the program from trying the same bytes again on its way out.
    len_ = 0;
    fail_on(name_, e, where);
  }
  len_ = 0;
}

void OutputFile::put(std::string_view bytes, Where where) {
  if (bytes.size() > buf_.size() - len_) {
    flush(where);
    if (bytes.size() > buf_.size()) {
      size_t put = 0;
      if (host::Error e = host::current().write(handle_, bytes.data(), bytes.size(), put))
        fail_on(name_, e, where);
      return;
    }
  }
  std::memcpy(buf_.data() + len_, bytes.data(), bytes.size());
  len_ += bytes.size();
}

void OutputFile::write_line(std::string_view line, Where where) {
  if (!is_open()) fail(kBadFileNameOrNumber, where);
  put(line, where);
  put("\r\n", where);
}

void OutputFile::write_line(std::initializer_list<std::string_view> pieces,
                            Where where) {
  if (!is_open()) fail(kBadFileNameOrNumber, where);
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  check_join(total, where);
  static_assert(kMaxText + 2 <= kFileBlock, "a joined line fits in an empty block");
  size_t need = total + 2;
  if (need > buf_.size() - len_) flush(where);
  char* out = buf_.data() + len_;
  for (std::string_view p : pieces) {
    std::memcpy(out, p.data(), p.size());
    out += p.size();
  }
  out[0] = '\r';
  out[1] = '\n';
  len_ += need;
}

void OutputFile::close() {
  if (!is_open()) return;
  flush(Where::here());
  host::Host& h = host::current();
  host::Error e;
  if (whole_) {
    e = h.commit_replace(pending_);
  } else {
    e = h.close(handle_);
  }
  handle_ = host::kNoFile;
  buf_.clear();
  buf_.shrink_to_fit();
  if (e) fail_on(name_, e);
}

void OutputFile::close_quietly() {
  if (!is_open()) return;
  if (whole_) {
    host::Host& h = host::current();
    h.abort_replace(pending_);
    handle_ = host::kNoFile;
    len_ = 0;
    return;
  }
  if (len_ != 0) {
    size_t put = 0;
    host::current().write(handle_, buf_.data(), len_, put);
    len_ = 0;
  }
  host::current().close(handle_);
  handle_ = host::kNoFile;
}

}  // namespace rt
