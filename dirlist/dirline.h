// One line of a directory list, addressed by fixed columns counted from 1:
// the name field in columns 1 to 12, the date field in 24 to 31 (month,
// day, two-digit year), the continuation mark "|" in column 32, the
// description from column 34, a continuation text from column 33.
//
// A list is read and written with rt::InputFile and rt::OutputFile; a line
// is changed in place, and only a notice lengthens one that is too short to
// hold it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dirlist {

enum class Kind {
  kFile,          // 32 or more characters, no "|" in column 32, begins with A to Z
  kContinuation,  // 32 or more characters, "|" in column 32
  kOther,         // everything else
};

constexpr char kContinuationMark = '|';
constexpr char kKeepCaseMark = '\xF0';  // shows as the triple bar in code page 437

// The notices FLAGOR writes over the description of a failed upload's line,
// 27 characters each: three keep-case marks, so that STAMPOR leaves their
// capitals alone, and the words. The untested notice marks an upload that
// could not be tested and went into the quarantine.
constexpr std::string_view kDamagedNotice = "\xF0\xF0\xF0" "DAMAGED UPLOAD: DELETED ";
constexpr std::string_view kVirusNotice = "\xF0\xF0\xF0" "VIRUS DETECTED: DELETED ";
constexpr std::string_view kUntestedNotice = "\xF0\xF0\xF0" "UNTESTED: IN QUARANTINE ";
constexpr size_t kNoticeLength = 27;

// The notice of a problem entry's code letter: 'Z' damaged, 'V' virus,
// 'U' untested; empty for any other letter.
std::string_view notice_for(char code);

// The notice a line carries, as much of it as the line has room for:
// 'V' for the virus notice, 'Z' for the damage notice, 'U' for the
// untested notice, 0 for none. (A line with room for no more than the
// three marks reads as 'V'.)
char notice_of(std::string_view line);

// How much a notice weighs: a line's notice gives way only to a heavier
// one (none, then untested, damaged, virus).
int notice_rank(char code);

// Writes `notice` over columns 34 to 60, the line first lengthened with
// blanks to 60 characters when it is shorter; what the line holds after
// column 60 stays.
void write_notice(std::string& line, std::string_view notice);

constexpr size_t kNameWidth = 12;
constexpr size_t kDateColumn = 24;
constexpr size_t kDateWidth = 8;
constexpr size_t kMarkColumn = 32;
constexpr size_t kContinuationColumn = 33;
constexpr size_t kDescriptionColumn = 34;

Kind classify(std::string_view line);

// Columns 1 to 12, or the whole line when it is shorter.
std::string_view name_field(std::string_view line);
// Columns 24 to 31 (as much of them as the line has).
std::string_view date_field(std::string_view line);
// Column 34 to the end; empty for a line of 33 characters or fewer.
std::string_view description(std::string_view line);
// Column 33 to the end; empty for a line of 32 characters or fewer.
std::string_view continuation_text(std::string_view line);

// Replaces characters of `line` from column `start` on with the first
// characters of `text`: as many as the smallest of `count`, the length of
// `text` and what the line has from `start` to its end. The line keeps its
// length; a start column beyond its end changes nothing.
void overwrite(std::string& line, size_t start, std::string_view text, size_t count);

}  // namespace dirlist
