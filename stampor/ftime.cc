#include "stampor/ftime.h"

#include <ctime>
#include <string_view>

#include "host/host.h"

namespace stampor {
namespace {

// A stamp in local time, a leap second read as the second before it.
bool local_time(host::FileTime t, std::tm& local) {
  std::time_t sec = static_cast<std::time_t>(t.sec);
  const std::tm* tm = std::localtime(&sec);
  if (!tm) return false;
  local = *tm;
  if (local.tm_sec > 59) local.tm_sec = 59;
  return true;
}

// The local time of the file's last change; false when the file cannot be
// opened for reading or is a directory.
bool read_stamp(const std::string& name, std::string& host_path, std::tm& local) {
  std::string_view dos = host::cut_at_nul(name);
  if (dos.empty()) return false;
  host::Host& h = host::current();
  if (h.map_name(dos, host_path)) return false;
  host::Handle handle;
  if (h.open(host_path, host::OpenMode::kReadDenyNone, handle)) return false;
  host::FileInfo info;
  host::Error rc = h.stat(handle, info);
  h.close(handle);
  return rc.ok() && !info.is_dir && local_time(info.mtime, local);
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

// The four-digit year, or 0 for a year no stamp can hold.
int full_year(int year) {
  if (year >= 1980 && year <= 2107) return year;
  if (year >= 80 && year <= 207) return year + 1900;
  if (year >= 0 && year <= 79) return year + 2000;
  return 0;
}

bool is_date(int full_year, int month, int day) {
  return full_year != 0 && month >= 1 && month <= 12 && day >= 1 &&
         day <= days_in_month(full_year, month);
}

host::Error open_to_stamp(host::Host& h, const std::string& name, std::string& host_path,
                          host::Handle& handle) {
  std::string_view dos = host::cut_at_nul(name);
  if (dos.empty()) return host::Error(host::Code::kFileNotFound);
  host::Error rc = h.map_name(dos, host_path);
  if (!rc) rc = h.open(host_path, host::OpenMode::kStamp, handle);
  return rc;
}

// Sets the open file's stamp to the date and the time of day in `tm` (its
// second made even), in local time.
host::Error stamp(host::Host& h, host::Handle handle, std::tm& tm, int full_year, int month,
                  int day) {
  tm.tm_year = full_year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_sec &= ~1;
  tm.tm_isdst = -1;  // whatever daylight saving time says for that date
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return host::Error(host::Code::kGeneralFailure);
  return h.set_time(handle, host::FileTime{t, 0});
}

}  // namespace

void getftime(const std::string& name, std::string& host_path, int16_t& hour, int16_t& minute,
              int16_t& second) {
  std::tm tm;
  if (!read_stamp(name, host_path, tm)) {
    hour = -1;
    return;
  }
  hour = static_cast<int16_t>(tm.tm_hour);
  minute = static_cast<int16_t>(tm.tm_min);
  second = static_cast<int16_t>(tm.tm_sec & ~1);
}

void getfdate(const std::string& name, std::string& host_path, int16_t& month, int16_t& day,
              int16_t& year) {
  std::tm tm;
  if (!read_stamp(name, host_path, tm) || tm.tm_year + 1900 < 1980 || tm.tm_year + 1900 > 2107) {
    month = -1;
    return;
  }
  month = static_cast<int16_t>(tm.tm_mon + 1);
  day = static_cast<int16_t>(tm.tm_mday);
  year = static_cast<int16_t>(tm.tm_year + 1900);
}

void setfstamp(const std::string& name, std::string& host_path, int16_t& month, int16_t& day,
               int16_t& year, int16_t& hour, int16_t& minute, int16_t& second) {
  int y = full_year(year);
  bool valid = is_date(y, month, day) && hour >= 0 && hour <= 23 && minute >= 0 &&
               minute <= 59 && second >= 0 && second <= 59;
  host::Host& h = host::current();
  host::Handle handle;
  if (!valid || open_to_stamp(h, name, host_path, handle)) {
    month = -1;
    return;
  }
  std::tm tm{};
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  host::Error rc = stamp(h, handle, tm, y, month, day);
  h.close(handle);
  if (rc) month = -1;
}

int16_t setfdate(const std::string& name, std::string& host_path, int16_t month, int16_t day,
                 int16_t year) {
  int y = full_year(year);
  host::Host& h = host::current();
  host::Handle handle;
  if (!is_date(y, month, day) || open_to_stamp(h, name, host_path, handle))
    return -1;
  host::FileInfo info;
  host::Error rc = h.stat(handle, info);
  std::tm tm{};
  if (!rc && !local_time(info.mtime, tm)) rc = host::Error(host::Code::kGeneralFailure);
  if (!rc) rc = stamp(h, handle, tm, y, month, day);
  h.close(handle);
  return rc ? -1 : 0;
}

}  // namespace stampor
