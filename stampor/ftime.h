// A file's date and time of last change, in plain integers and local time,
// with the two-second resolution and the years 1980 to 2107 of a DOS stamp.
//
// Each routine opens the file for the moment of the call. getftime,
// getfdate and setfstamp show a failure only as -1 in the first integer
// argument, the other arguments left as they were; setfdate returns it. The name is used up to a character of code 0. `host_path`
// receives it as the host knows it: a caller that stamps a file per line
// keeps it from call to call, and the routines ask for no memory of their
// own.
#pragma once

#include <cstdint>
#include <string>

namespace stampor {

// The time of day: hour 0 to 23, minute 0 to 59, second an even number from
// 0 to 58 (an odd second reads as the even one below it).
void getftime(const std::string& name, std::string& host_path, int16_t& hour, int16_t& minute,
              int16_t& second);

// The date: month 1 to 12, day 1 to 31, year with four digits. A date
// outside 1980 to 2107, which no DOS stamp can hold, is a failure.
void getfdate(const std::string& name, std::string& host_path, int16_t& month, int16_t& day,
              int16_t& year);

// Sets date and time together. The year is 1980 to 2107, or 80 to 207
// counted from 1900, or 0 to 79 for 2000 to 2079. A value out of its range,
// or a day past the end of its month, is a failure and leaves the file as it
// was; so is a missing file, a directory, a read-only file and a file that
// another program holds. An odd second is stored as the even one below it.
void setfstamp(const std::string& name, std::string& host_path, int16_t& month, int16_t& day,
               int16_t& year, int16_t& hour, int16_t& minute, int16_t& second);

// Gives the file the date, keeping its time of day (an odd second as the
// even one below it), with one open of the file for all of it. Returns 0,
// or -1 when the date is out of range as for setfstamp or the file is one
// setfstamp refuses; the file is left as it was then.
int16_t setfdate(const std::string& name, std::string& host_path, int16_t month, int16_t day,
                 int16_t year);

}  // namespace stampor
