#include "stampor/ftime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "host/testing/testing.h"

// These tests run with TZ=UTC, so a local stamp is the UTC one.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing_support::Scratch;

sys_seconds utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

sys_seconds mtime(const std::string& p) { return sys_seconds(seconds(testing_support::mtime(p))); }

void set_mtime(const std::string& p, sys_seconds t) {
  testing_support::set_mtime(p, t.time_since_epoch().count());
}

// The host path the routines work in, kept from call to call as a caller
// keeps it.
std::string host_path;

struct Stamp {
  int16_t month, day, year, hour, minute, second;
};

int16_t set(const std::string& name, Stamp s) {
  stampor::setfstamp(name, host_path, s.month, s.day, s.year, s.hour, s.minute, s.second);
  return s.month;
}

TEST(FileStamp, SetThenReadBack) {
  Scratch s;
  s.write("f.zip", "data");
  std::string f = s / "F.ZIP";  // found whatever its letter case
  ASSERT_EQ(set(f, {12, 31, 1993, 23, 59, 58}), 12);  // month kept on success
  EXPECT_EQ(mtime(s / "f.zip"), utc(1993, 12, 31, 23, 59, 58));
  EXPECT_EQ(s.read("f.zip"), "data");

  int16_t month = 0, day = 0, yr = 0, hour = 0, minute = 0, second = 0;
  stampor::getfdate(f, host_path, month, day, yr);
  stampor::getftime(f, host_path, hour, minute, second);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 31);
  EXPECT_EQ(yr, 1993);
  EXPECT_EQ(hour, 23);
  EXPECT_EQ(minute, 59);
  EXPECT_EQ(second, 58);
}

TEST(FileStamp, YearsAndSeconds) {
  struct Case { Stamp in; sys_seconds want; } cases[] = {
      {{1, 1, 1980, 0, 0, 0}, utc(1980, 1, 1, 0, 0, 0)},        // first year
      {{12, 31, 2107, 23, 59, 59}, utc(2107, 12, 31, 23, 59, 58)},  // last year, odd second
      {{6, 15, 93, 10, 20, 30}, utc(1993, 6, 15, 10, 20, 30)},
      {{6, 15, 1993, 10, 20, 30}, utc(1993, 6, 15, 10, 20, 30)},  // the same as 93
      {{3, 1, 80, 1, 2, 3}, utc(1980, 3, 1, 1, 2, 2)},
      {{3, 1, 105, 1, 2, 4}, utc(2005, 3, 1, 1, 2, 4)},
      {{12, 31, 207, 0, 0, 1}, utc(2107, 12, 31, 0, 0, 0)},
      {{1, 15, 24, 8, 0, 0}, utc(2024, 1, 15, 8, 0, 0)},  // two-digit years below 80
      {{1, 1, 0, 0, 0, 0}, utc(2000, 1, 1, 0, 0, 0)},
      {{12, 31, 79, 0, 0, 0}, utc(2079, 12, 31, 0, 0, 0)},
      {{2, 29, 96, 12, 0, 0}, utc(1996, 2, 29, 12, 0, 0)},  // a leap day
      {{2, 29, 0, 12, 0, 0}, utc(2000, 2, 29, 12, 0, 0)},
  };
  Scratch s;
  s.write("f", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.month << "-" << c.in.day << "-" << c.in.year);
    EXPECT_EQ(set(s / "f", c.in), c.in.month);
    EXPECT_EQ(mtime(s / "f"), c.want);
  }
}

TEST(FileStamp, NeverReadsAnOddSecond) {
  Scratch s;
  s.write("f", "");
  for (int sec : {0, 1, 58, 59}) {
    set_mtime(s / "f", utc(2001, 2, 3, 4, 5, sec));
    int16_t hour = 0, minute = 0, second = 0;
    stampor::getftime(s / "f", host_path, hour, minute, second);
    EXPECT_EQ(hour, 4);
    EXPECT_EQ(minute, 5);
    EXPECT_EQ(second, sec & ~1) << sec;
  }
}

TEST(FileStamp, ValuesOutOfRangeLeaveTheFileAlone) {
  Stamp bad[] = {
      {2, 30, 93, 0, 0, 0},  {2, 29, 93, 0, 0, 0},  {4, 31, 93, 0, 0, 0},
      {2, 29, 101, 0, 0, 0},  // 2001
      {13, 1, 93, 0, 0, 0},  {0, 1, 93, 0, 0, 0},   {-1, 1, 93, 0, 0, 0},
      {1, 0, 93, 0, 0, 0},   {1, 32, 93, 0, 0, 0},  {1, 1, 93, -1, 0, 0},
      {1, 1, 93, 24, 0, 0},  {1, 1, 93, 0, 60, 0},  {1, 1, 93, 0, 0, 60},
      {1, 1, 93, 0, 0, -1},  {1, 1, 1979, 0, 0, 0}, {1, 1, 2108, 0, 0, 0},
      {1, 1, 208, 0, 0, 0},  {1, 1, -1, 0, 0, 0},
  };
  Scratch s;
  s.write("f", "x");
  const sys_seconds before = utc(1999, 9, 9, 9, 9, 8);
  set_mtime(s / "f", before);
  for (Stamp b : bad) {
    Stamp seen = b;
    stampor::setfstamp(s / "f", host_path, seen.month, seen.day, seen.year, seen.hour, seen.minute,
                      seen.second);
    SCOPED_TRACE(testing::Message() << b.month << "-" << b.day << "-" << b.year << " " << b.hour
                                    << ":" << b.minute << ":" << b.second);
    EXPECT_EQ(seen.month, -1);
    EXPECT_EQ(seen.day, b.day);
    EXPECT_EQ(seen.year, b.year);
    EXPECT_EQ(seen.hour, b.hour);
    EXPECT_EQ(mtime(s / "f"), before);
  }
}

TEST(FileStamp, FilesThatCannotBeStamped) {
  Scratch s;
  s.write("ro.zip", "x");
  testing_support::set_read_only(s.path() / "ro.zip", true);
  s.write("held.zip", "x");
  fs::create_directory(s.path() / "sub");
  const sys_seconds before = utc(1999, 9, 9, 9, 9, 8);
  for (const char* f : {"ro.zip", "held.zip", "sub"}) set_mtime(s / f, before);
  testing_support::HeldFile held(s / "held.zip");
  ASSERT_TRUE(held.held());

  struct Case { std::string name; bool readable; } cases[] = {
      {"", false},
      {std::string("\0") + "x", false},
      {s / "missing.zip", false},
      {s / "nodir\\f.zip", false},
      {s / "sub", false},  // a directory is no file
      {s / "held.zip", false},
      {s / "ro.zip", true},  // read-only: read, but never stamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t hour = 7, minute = 8, second = 9;
    stampor::getftime(c.name, host_path, hour, minute, second);
    EXPECT_EQ(hour, c.readable ? 9 : -1);
    EXPECT_EQ(minute, c.readable ? 9 : 8);
    EXPECT_EQ(second, c.readable ? 8 : 9);
    int16_t month = 5, day = 6, yr = 7;
    stampor::getfdate(c.name, host_path, month, day, yr);
    EXPECT_EQ(month, c.readable ? 9 : -1);
    EXPECT_EQ(day, c.readable ? 9 : 6);
    EXPECT_EQ(yr, c.readable ? 1999 : 7);

    Stamp st{1, 2, 93, 3, 4, 6};
    EXPECT_EQ(set(c.name, st), -1);
  }
  for (const char* f : {"ro.zip", "held.zip", "sub"}) EXPECT_EQ(mtime(s / f), before) << f;
}

TEST(FileStamp, HostRefusalsShowAsMinusOne) {
  Scratch s;
  s.write("f", "");
  const sys_seconds before = utc(1999, 9, 9, 9, 9, 8);
  set_mtime(s / "f", before);
  using Op = testing_support::FaultHost::Op;
  for (Op op : {Op::kOpen, Op::kSetTime}) {
    testing_support::FaultHost fault;
    fault.fail(op, 1, host::Code::kAccessDenied);
    EXPECT_EQ(set(s / "f", {1, 2, 93, 3, 4, 6}), -1);
    EXPECT_EQ(fault.calls(Op::kClose), op == Op::kOpen ? 0 : 1);  // nothing left open
  }
  EXPECT_EQ(mtime(s / "f"), before);
  testing_support::FaultHost fault;
  fault.fail(Op::kOpen, 1, host::Code::kSharingViolation);
  int16_t hour = 1, minute = 2, second = 3;
  stampor::getftime(s / "f", host_path, hour, minute, second);
  EXPECT_EQ(hour, -1);
  EXPECT_EQ(minute, 2);
  EXPECT_EQ(second, 3);
}

TEST(FileStamp, NameEndsAtNul) {
  Scratch s;
  s.write("a.zip", "");
  s.write("a.zipper", "");
  set_mtime(s / "a.zipper", utc(1999, 1, 1, 0, 0, 0));
  ASSERT_EQ(set(s / std::string("a.zip\0per", 9), {6, 15, 93, 1, 2, 4}), 6);
  EXPECT_EQ(mtime(s / "a.zip"), utc(1993, 6, 15, 1, 2, 4));
  EXPECT_EQ(mtime(s / "a.zipper"), utc(1999, 1, 1, 0, 0, 0));
}

TEST(FileStamp, DatesNoStampCanHoldDoNotRead) {
  Scratch s;
  s.write("old", "");
  set_mtime(s / "old", utc(1975, 5, 5, 13, 14, 16));
  int16_t month = 1, day = 2, yr = 3, hour = 0, minute = 0, second = 0;
  stampor::getfdate(s / "old", host_path, month, day, yr);
  EXPECT_EQ(month, -1);
  EXPECT_EQ(yr, 3);
  stampor::getftime(s / "old", host_path, hour, minute, second);  // its time of day still reads
  EXPECT_EQ(hour, 13);
  EXPECT_EQ(minute, 14);
  EXPECT_EQ(second, 16);
}

// The date from the list, the time of day the file has: one open for both.
TEST(FileDate, NewDateKeepsTheTimeOfDay) {
  struct Case { Stamp date; sys_seconds want; } cases[] = {
      {{6, 15, 93, 0, 0, 0}, utc(1993, 6, 15, 4, 5, 6)},
      {{6, 15, 1993, 0, 0, 0}, utc(1993, 6, 15, 4, 5, 6)},
      {{1, 1, 80, 0, 0, 0}, utc(1980, 1, 1, 4, 5, 6)},
      {{12, 31, 207, 0, 0, 0}, utc(2107, 12, 31, 4, 5, 6)},
      {{2, 29, 0, 0, 0, 0}, utc(2000, 2, 29, 4, 5, 6)},
      {{12, 31, 79, 0, 0, 0}, utc(2079, 12, 31, 4, 5, 6)},
  };
  Scratch s;
  s.write("f.zip", "data");
  std::string host_path;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.month << "-" << c.date.day << "-" << c.date.year);
    set_mtime(s / "f.zip", utc(2001, 2, 3, 4, 5, 7));  // an odd second
    testing_support::FaultHost counted;
    EXPECT_EQ(stampor::setfdate(s / "F.ZIP", host_path, c.date.month, c.date.day, c.date.year), 0);
    EXPECT_EQ(mtime(s / "f.zip"), c.want);
    EXPECT_EQ(counted.calls(testing_support::FaultHost::Op::kOpen), 1);
    EXPECT_EQ(counted.calls(testing_support::FaultHost::Op::kClose), 1);
  }
  EXPECT_EQ(s.read("f.zip"), "data");
}

TEST(FileDate, WhatIsNotStampedIsLeftAlone) {
  Scratch s;
  s.write("f.zip", "x");
  s.write("ro.zip", "x");
  testing_support::set_read_only(s.path() / "ro.zip", true);
  s.write("held.zip", "x");
  fs::create_directory(s.path() / "sub");
  const sys_seconds before = utc(1999, 9, 9, 9, 9, 8);
  for (const char* f : {"f.zip", "ro.zip", "held.zip", "sub"}) set_mtime(s / f, before);
  testing_support::HeldFile held(s / "held.zip");
  ASSERT_TRUE(held.held());
  struct Case { std::string name; int16_t month, day, year; } cases[] = {
      {s / "f.zip", 2, 30, 93},   {s / "f.zip", 2, 29, 93}, {s / "f.zip", 13, 1, 93},
      {s / "f.zip", 0, 1, 93},    {s / "f.zip", 1, 0, 93},  {s / "f.zip", 1, 32, 93},
      {s / "f.zip", 1, 1, 1979},  {s / "f.zip", 1, 1, 208}, {s / "f.zip", 1, 1, -1},
      {"", 1, 1, 93},             {std::string("\0") + "x", 1, 1, 93},
      {s / "missing.zip", 1, 1, 93}, {s / "nodir\\f.zip", 1, 1, 93},
      {s / "sub", 1, 1, 93},      {s / "held.zip", 1, 1, 93}, {s / "ro.zip", 1, 1, 93},
  };
  std::string host_path;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.month << "-" << c.day << "-" << c.year);
    EXPECT_EQ(stampor::setfdate(c.name, host_path, c.month, c.day, c.year), -1);
  }
  for (const char* f : {"f.zip", "ro.zip", "held.zip", "sub"}) EXPECT_EQ(mtime(s / f), before) << f;
}

TEST(FileDate, HostRefusalsLeaveNothingOpen) {
  Scratch s;
  s.write("f", "");
  const sys_seconds before = utc(1999, 9, 9, 9, 9, 8);
  set_mtime(s / "f", before);
  using Op = testing_support::FaultHost::Op;
  std::string host_path;
  for (Op op : {Op::kOpen, Op::kSetTime}) {
    testing_support::FaultHost fault;
    fault.fail(op, 1, host::Code::kAccessDenied);
    EXPECT_EQ(stampor::setfdate(s / "f", host_path, 1, 2, 93), -1);
    EXPECT_EQ(fault.calls(Op::kClose), op == Op::kOpen ? 0 : 1);
  }
  EXPECT_EQ(mtime(s / "f"), before);
}

}  // namespace
