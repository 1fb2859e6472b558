// The console: what the programs print and read on the terminal, and their
// command line as DOS handed it over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class Stream { kIn = 0, kOut = 1 };

// How the console shows the bytes of the PC character set: as UTF-8 glyphs,
// only the printable ASCII ones, or each byte as its glyph through
// out_glyphs (the host converts them for a console that takes Unicode,
// whatever its code page).
enum class ConsoleText { kAscii, kUtf8, kGlyphs };

class Console {
 public:
  virtual ~Console() = default;

  virtual bool is_terminal(Stream s) = 0;
  // Text for standard output. Where that is a console the host writes in
  // Unicode (Windows), the text is taken in the PC character set: every
  // byte shown as its glyph (base/cp437.h) but those a DOS console acts on
  // (bell, backspace, tab, line feed, carriage return). Elsewhere, and
  // when standard output is redirected, the bytes as they are.
  virtual void out(std::string_view text) = 0;
  // Bytes of the PC character set each shown as its glyph, control bytes
  // too, so that none acts on the console: for a console whose
  // console_text() is kGlyphs. Elsewhere the bytes as they are.
  virtual void out_glyphs(std::string_view pc_bytes) { out(pc_bytes); }
  virtual void flush_out() = 0;
  // A line for the operator on standard error, apart from the console.
  virtual void err(std::string_view text) = 0;
  // The screen emptied, the cursor home. Rows and columns count from 1.
  virtual void clear_screen() = 0;
  virtual void place_cursor(int row, int column) = 0;
  virtual ConsoleText console_text() = 0;
  // Pause, discard keys typed ahead, wait for one key without echo.
  virtual void wait_for_key() = 0;
  // The width in columns and the height in rows of the terminal on
  // standard output; 80 and 25 where the host cannot tell.
  virtual int console_columns() { return 80; }
  virtual int console_rows() { return 25; }
};

// The words of this program's command line as the host gives them, made
// once by every program's main before its code runs (the words live as
// long as the process): on POSIX argv itself, the bytes the system handed
// over; on Windows the wide command line (GetCommandLineW) split as the C
// runtime splits it, each word in the host's own text (UTF-8), so that a
// name given reaches the system as the wide name it was given as, in no
// code page between. `argc` is set to their count.
char** command_words(int& argc, char** argv);

// A word of the command line (host text) as a DOS name, the bytes a list
// or a batch holds for it: on Windows in the OEM code page, the page in
// which the host maps every DOS name (files.h, map_name) and the command
// processor reads a batch, a character that page lacks as `?`, which no
// DOS name may hold (no look-alike stands in for it); elsewhere the word
// as it is. dos_word is the way back, for a DOS name handed to a program
// as a word.
std::string dos_name_of_word(std::string_view word);
std::string dos_word(std::string_view dos);

// The command tail: what follows the program's name on its command line.
// Where the host hands over the command line whole (Windows), that is its
// text after the name, in the console's OEM code page; elsewhere argv[1..]
// joined with one blank each.
std::string command_tail(int argc, char** argv);

// From now on the command tail begins after the first `n` words that
// follow the program's name: for a program that runs another command's
// code in its own process on the rest of its words (the tests' faultrun),
// so that the command takes the tail it would have been started with.
// (Elsewhere argv already begins at that command.)
void skip_command_words(int n);

// Whether the locale names UTF-8, given the values of LC_ALL, LC_CTYPE and
// LANG: the first of them that is set and not empty decides.
bool utf8_locale(const std::optional<std::string>& lc_all,
                 const std::optional<std::string>& lc_ctype,
                 const std::optional<std::string>& lang);

// A whole command line without the program's name at its start: the name
// ends at the first blank or tab outside double quotes.
std::string_view tail_of_command_line(std::string_view line);

}  // namespace host
