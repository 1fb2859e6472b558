// The status file: what the three programs tell a caller that runs them
// (filearea-check), apart from their console, where the text of lists and
// upload names shows and could pass for anything. When the environment
// variable FILEAREA_STATUS_FILE names a file (a host path), a program
// appends to it one line for each fact the caller must know, as it
// happens: fields separated by a tab, the line ended by LF. A byte of a
// field that is a control byte or `%` is written as `%` and two
// upper-case hexadecimal digits, so that no field holds a tab or a line
// end. Every program writes:
//
//   failure  REPORT  WHY   the failure report, and what failed
//   end                    the ending step was reached, after a failure too
//
// and each program its own lines besides (see its source).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

inline constexpr const char* kStatusVariable = "FILEAREA_STATUS_FILE";

// Appends `field` to `out` as a status line holds it.
inline void encode_status_field(std::string_view field, std::string& out) {
  const char* digits = "0123456789ABCDEF";
  for (char c : field) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || u == '%') {
      out.push_back('%');
      out.push_back(digits[u >> 4]);
      out.push_back(digits[u & 15]);
    } else {
      out.push_back(c);
    }
  }
}

// A status line (without its LF) split into its fields, each decoded; a
// `%` without two hexadecimal digits after it stands for itself.
inline void decode_status_line(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  fields.emplace_back();
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '%' && i + 2 < line.size() && hex(line[i + 1]) >= 0 &&
               hex(line[i + 2]) >= 0) {
      fields.back().push_back(static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2])));
      i += 2;
    } else {
      fields.back().push_back(c);
    }
  }
}

}  // namespace rt
