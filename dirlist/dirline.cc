/*
 * Reads and changes the fixed columns of a directory list line. The field readers return views
 * into the caller's line, valid only while that line stands unchanged. The notice functions rest
 * on description for reading and on overwrite for writing.
 */
#include "dirlist/dirline.h"

#include <algorithm>

#include "base/ascii.h"

namespace dirlist {
namespace {

std::string_view from_column(std::string_view line, size_t column) {
  // Columns count from 1: a line of 33 characters gives an empty view for column 34.
  return line.size() >= column ? line.substr(column - 1) : std::string_view();
}

}  // namespace

Kind classify(std::string_view line) {
  if (line.size() < kMarkColumn) return Kind::kOther;
  // The mark outranks a capital in column 1, so it is tested first.
  if (line[kMarkColumn - 1] == kContinuationMark) return Kind::kContinuation;
  if (ascii::is_upper(static_cast<unsigned char>(line[0]))) return Kind::kFile;
  return Kind::kOther;
}

std::string_view name_field(std::string_view line) { return line.substr(0, kNameWidth); }

std::string_view date_field(std::string_view line) {
  return from_column(line, kDateColumn).substr(0, kDateWidth);
}

std::string_view description(std::string_view line) {
  return from_column(line, kDescriptionColumn);
}

std::string_view continuation_text(std::string_view line) {
  return from_column(line, kContinuationColumn);
}

void overwrite(std::string& line, size_t start, std::string_view text, size_t count) {
  if (start == 0 || start > line.size()) return;
  // The + 1 counts the start column itself: a line of 45 characters has 12 left from column 34.
  size_t n = std::min({count, text.size(), line.size() - start + 1});
  line.replace(start - 1, n, text.substr(0, n));
}

}  // namespace dirlist

namespace dirlist {

char notice_of(std::string_view line) {
  std::string_view d = description(line);
  if (d.empty()) return 0;
  size_t n = d.size() < kNoticeLength ? d.size() : kNoticeLength;
  // Only the part that fits is compared, so a description of 10 characters is held against the
  // notice's first 10, and the order of the tests settles a tie.
  if (d.substr(0, n) == kVirusNotice.substr(0, n)) return 'V';
  if (d.substr(0, n) == kDamagedNotice.substr(0, n)) return 'Z';
  if (d.substr(0, n) == kUntestedNotice.substr(0, n)) return 'U';
  return 0;
}

std::string_view notice_for(char code) {
  return code == 'Z'   ? kDamagedNotice
         : code == 'V' ? kVirusNotice
         : code == 'U' ? kUntestedNotice
                       : std::string_view();
}

int notice_rank(char code) { return code == 'V' ? 3 : code == 'Z' ? 2 : code == 'U' ? 1 : 0; }

void write_notice(std::string& line, std::string_view notice) {
  // 33 + 27 = 60, the notice's last column; without the lengthening, overwrite would cut the
  // notice short or write none.
  const size_t end = kDescriptionColumn - 1 + kNoticeLength;
  if (line.size() < end) line.resize(end, ' ');
  overwrite(line, kDescriptionColumn, notice, kNoticeLength);
}

}  // namespace dirlist
