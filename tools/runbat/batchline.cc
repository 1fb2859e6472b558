/*
 * Turns one batch line into a Command, or refuses it with a reason, and cuts the batch file into
 * such lines. parse_line resets the Command, turns away unsupported characters and single percent
 * signs, and keeps the reduced line in cmd.line. parse_command then picks the form by the first
 * word; parse_if calls back into it for the command behind the condition. The helpers work on
 * views into cmd.line, so that string must not change until the parse is over. BatchReader is used
 * in the order open, next until false, close.
 */
#include "tools/runbat/batchline.h"

#include "base/ascii.h"

namespace runbat {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = skip_blanks(s);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of `s` (up to a blank) and what follows it.
std::string_view first_word(std::string_view s, std::string_view& rest) {
  // `s` is a copy of the view, so a caller may pass the same variable as source and as `rest`. A
  // leading blank would give an empty word, hence the skip_blanks at the calls.
  size_t i = 0;
  while (i < s.size() && !is_blank(s[i])) ++i;
  rest = s.substr(i);
  return s.substr(0, i);
}

bool has_blank(std::string_view s) {
  for (char c : s)
    if (is_blank(c)) return true;
  return false;
}

// Characters that would make the command processor do something runbat
// does not do: pipes, chaining, quoting, escapes.
const char* unsupported_char(std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '|': return "a pipe (|)";
      case '&': return "the character &";
      case '^': return "the character ^";
      case '"': return "a double quote";
      case '\n': return "a line feed inside the line";
      default: break;
    }
  }
  return nullptr;
}

// `%%` -> `%` over the whole line, as the command processor reads a batch.
bool undouble_percent(std::string_view line, std::string& out, std::string& why) {
  out.clear();
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      out.push_back(line[i]);
    } else if (i + 1 < line.size() && line[i + 1] == '%') {
      out.push_back('%');
      // Steps over the second % of the pair, so pairs are counted from the left: %%%% becomes %%,
      // while %%% fails at its third.
      ++i;
    } else {
      why = "a single % (batch parameters and variables are not supported)";
      return false;
    }
  }
  return true;
}

// Declared ahead because parse_if and parse_command call each other.
bool parse_command(std::string_view s, Command& cmd, std::string& why, int depth);

// "if errorlevel N COMMAND": COMMAND runs when the error level is N or more.
// `rest` is what follows the word "if".
bool parse_if(std::string_view rest, Command& cmd, std::string& why, int depth) {
  std::string_view after;
  std::string_view what = first_word(skip_blanks(rest), after);
  if (!ascii::equal_ignoring_case(what, "errorlevel")) {
    why = "only \"if errorlevel N command\" is supported";
    return false;
  }
  std::string_view number = first_word(skip_blanks(after), after);
  // Five digits at most keep the value at 99999 or less, so the sum below cannot overflow a long.
  if (number.empty() || number.size() > 5 ||
      number.find_first_not_of("0123456789") != std::string_view::npos) {
    why = "\"if errorlevel\" needs a number";
    return false;
  }
  long level = 0;
  for (char c : number) level = level * 10 + (c - '0');
  // Nested conditions must all hold, so the highest level wins: 1 and then 3 gives 3. This relies
  // on parse_line having set min_level to 0.
  if (level > cmd.min_level) cmd.min_level = level;
  return parse_command(after, cmd, why, depth + 1);
}

// "echo off", "echo on" and "echo TEXT >>FILE". `s` is the whole command,
// `rest` what follows the word "echo".
bool parse_echo(std::string_view s, std::string_view rest, Command& cmd, std::string& why) {
  size_t redirect = s.find_first_of("<>");
  if (redirect == std::string_view::npos) {
    std::string_view arg = trim(rest);
    if (ascii::equal_ignoring_case(arg, "off")) {
      cmd.kind = Command::Kind::kEchoOff;
    } else if (ascii::equal_ignoring_case(arg, "on")) {
      cmd.kind = Command::Kind::kEchoOn;
    } else {
      why = "only \"echo off\", \"echo on\" and \"echo TEXT >>FILE\" are supported";
      return false;
    }
    return true;
  }
  // rest[0] is the byte right after "echo": a tab there is refused, and so is "echo>>f". The
  // compare turns away < and a single >.
  if (rest.empty() || rest[0] != ' ' || s.compare(redirect, 2, ">>") != 0) {
    why = "only \"echo TEXT >>FILE\" is supported";
    return false;
  }
  std::string_view file = trim(s.substr(redirect + 2));
  if (file.empty() || has_blank(file) || file.find_first_of("<>") != std::string_view::npos) {
    why = "\"echo TEXT >>FILE\" needs one file name after >>";
    return false;
  }
  // For "echo x >>f" this is 10 - 6 + 1 = 5 and redirect is 7, so the text is "x " with its last
  // blank kept. Since rest[0] is a blank, text_start is never beyond redirect.
  size_t text_start = s.size() - rest.size() + 1;  // the one blank after "echo"
  std::string_view text = s.substr(text_start, redirect - text_start);
  if (trim(text).empty()) {
    why = "\"echo\" with nothing to write is not supported";
    return false;
  }
  cmd.kind = Command::Kind::kEchoAppend;
  cmd.text.assign(text);
  cmd.file.assign(file);
  return true;
}

// "del DIR\*.* <FILE". `rest` is what follows the word "del".
bool parse_del(std::string_view rest, Command& cmd, std::string& why) {
  std::string_view body = skip_blanks(rest);
  // Exactly one < and no > may occur, so the two halves below hold no further redirection.
  size_t lt = body.find('<');
  if (lt == std::string_view::npos || body.find('>') != std::string_view::npos ||
      body.find('<', lt + 1) != std::string_view::npos) {
    why = "only \"del DIR\\*.* <FILE\" is supported";
    return false;
  }
  std::string_view pattern = trim(body.substr(0, lt));
  std::string_view answer = trim(body.substr(lt + 1));
  // The size test comes first because the later ones index pattern.size() - 4. It also refuses a
  // bare *.* that names no directory.
  if (pattern.size() < 4 || has_blank(pattern) || pattern.substr(pattern.size() - 3) != "*.*" ||
      (pattern[pattern.size() - 4] != '\\' && pattern[pattern.size() - 4] != '/') ||
      pattern.substr(0, pattern.size() - 3).find_first_of("*?") != std::string_view::npos) {
    why = "only \"del DIR\\*.* <FILE\" is supported";
    return false;
  }
  if (answer.empty() || has_blank(answer)) {
    why = "\"del\" needs one answer file after <";
    return false;
  }
  cmd.kind = Command::Kind::kDeleteAll;
  // Cuts off the three characters *.* and keeps the separator: D:\WORK\*.* leaves D:\WORK\.
  cmd.dir.assign(pattern.substr(0, pattern.size() - 3));
  cmd.file.assign(answer);
  return true;
}

// "NAME ARG...": a program found on PATH. `s` is the whole command, `word`
// its first word and `rest` what follows it.
bool parse_program(std::string_view s, std::string_view word, std::string_view rest,
                   Command& cmd, std::string& why) {
  if (s.find_first_of("<>") != std::string_view::npos) {
    why = "redirecting a program's input or output is not supported";
    return false;
  }
  if (word.find_first_of("\\/:.") != std::string_view::npos) {
    why = "a program must be named by its bare name, to be found on PATH";
    return false;
  }
  cmd.kind = Command::Kind::kProgram;
  cmd.program.assign(word);
  // One spelling for PKUNZIP and pkunzip, since runbat looks programs up in a map by this name.
  for (char& c : cmd.program) c = ascii::to_lower(c);
  while (true) {
    // Blanks are skipped first, so an empty word can only mean the end of the line.
    std::string_view arg = first_word(skip_blanks(rest), rest);
    if (arg.empty()) break;
    cmd.args.emplace_back(arg);
  }
  return true;
}

// One command, after any "if errorlevel N" in front of it (`depth` of them).
bool parse_command(std::string_view s, Command& cmd, std::string& why, int depth) {
  s = skip_blanks(s);
  // Nothing left is fine for a blank line, but not behind a condition, which depth tells apart.
  if (s.empty()) {
    if (depth > 0) {
      why = "\"if errorlevel\" without a command";
      return false;
    }
    cmd.kind = Command::Kind::kNothing;
    return true;
  }
  // The command word ends at a blank or a redirection.
  size_t end = 0;
  while (end < s.size() && !is_blank(s[end]) && s[end] != '<' && s[end] != '>') ++end;
  // Stopping at < or > makes "echo>>f" the word "echo" with ">>f" as rest, so parse_echo gets to
  // refuse it.
  std::string_view word = s.substr(0, end);
  std::string_view rest = s.substr(end);
  if (ascii::equal_ignoring_case(word, "if")) return parse_if(rest, cmd, why, depth);
  if (ascii::equal_ignoring_case(word, "echo")) return parse_echo(s, rest, cmd, why);
  if (ascii::equal_ignoring_case(word, "del")) return parse_del(rest, cmd, why);
  // Any other word counts as a program name, so "copy a b" parses here and must be judged by the
  // PATH lookup in runbat.
  return parse_program(s, word, rest, cmd, why);
}

}  // namespace

bool parse_line(std::string_view line, Command& cmd, std::string& why) {
  // The caller reuses cmd, and parse_if only raises min_level while parse_program only appends to
  // args, so leftovers of the previous line would leak into this one.
  cmd.kind = Command::Kind::kNothing;
  cmd.min_level = 0;
  cmd.text.clear();
  cmd.file.clear();
  cmd.dir.clear();
  cmd.program.clear();
  cmd.args.clear();
  if (const char* bad = unsupported_char(line)) {
    why = std::string(bad) + " is not supported";
    return false;
  }
  // `line` must not be a view of cmd.line, which is cleared before `line` is read.
  if (!undouble_percent(line, cmd.line, why)) return false;
  return parse_command(cmd.line, cmd, why, 0);
}

std::string dir_to_map(const std::string& dir) {
  std::string d = dir;
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  while (d.size() > 1 && sep(d.back()) && !(d.size() == 3 && d[1] == ':')) d.pop_back();
  return d;
}

namespace {
constexpr size_t kBlock = 64 * 1024;
}  // namespace

BatchReader::~BatchReader() { close(); }

host::Error BatchReader::open(const std::string& host_path) {
  // Lets the same reader be opened again, as runbat does for its second pass; the resets below
  // drop what the first pass left in the buffer.
  close();
  buf_.resize(kBlock);
  pos_ = len_ = 0;
  done_ = false;
  return host::current().open(host_path, host::OpenMode::kReadDenyWrite, handle_);
}

void BatchReader::close() {
  if (handle_ != host::kNoFile) host::current().close(handle_);
  // Marks the handle as gone, so a second close, or the destructor after a close, does nothing.
  handle_ = host::kNoFile;
}

bool BatchReader::fill(host::Error& error) {
  // True promises an unread byte at buf_[pos_]. A new block is read only when the old one is used
  // up, which makes block borders invisible to next.
  if (pos_ < len_) return true;
  if (done_) return false;
  size_t got = 0;
  host::Error rc = host::current().read(handle_, buf_.data(), buf_.size(), got);
  if (rc) {
    error = rc;
    // Ends the reading for good: later calls return false without setting the error again, so the
    // caller must look at it after the first false.
    done_ = true;
    return false;
  }
  pos_ = 0;
  len_ = got;
  if (got == 0) done_ = true;
  return got > 0;
}

bool BatchReader::next(std::string& line, host::Error& error) {
  error = host::Error();
  line.clear();
  if (!fill(error)) return false;
  // A 1Ah at the start of a line ends the file without yielding an empty line. Emptying the buffer
  // and setting done_ keeps later calls at false.
  if (buf_[pos_] == '\x1a') {
    done_ = true;
    len_ = pos_;
    return false;
  }
  while (fill(error)) {
    char c = buf_[pos_++];
    if (c == '\r') {
      // fill may load the next block here, so a CR and LF split between two blocks still make one
      // line end.
      if (fill(error) && buf_[pos_] == '\n') ++pos_;
      // A read that failed while looking for the LF is reported now, since the next call would
      // reset the error and look like a normal end.
      return error.ok();
    }
    if (c == '\x1a') {
      done_ = true;
      // The text before the 1Ah is still handed out as the last line; the next call then finds
      // nothing.
      pos_ = len_ = 0;
      return true;
    }
    if (c != '\0') line.push_back(c);
  }
  // A last line without a CR counts, but one cut short by a failed read does not.
  return error.ok();
}

}  // namespace runbat
