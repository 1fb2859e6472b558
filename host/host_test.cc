#include "host/host.h"

#include <gtest/gtest.h>

#include "base/ascii.h"
#include "host/testing/testing.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testing_support::Scratch;
namespace fs = std::filesystem;

struct DriveEnv : testing_support::ScopedEnv {
  DriveEnv(char letter, const std::string& folder)
      : ScopedEnv(std::string("FILEAREA_DRIVE_") + letter, folder.c_str()) {}
};

std::string mapped(const std::string& dos, host::Error* rc_out = nullptr) {
  std::string path;
  host::Error rc = host::current().map_name(dos, path);
  if (rc_out) *rc_out = rc;
  return rc.ok() ? path : "error " + std::to_string(host::dos_code(rc));
}

// Whether a mapped path is the one wanted, written with `/`. Windows writes
// `\` and matches names without regard to case by itself, so there the
// comparison does too.
::testing::AssertionResult same_path(std::string got, std::string want) {
#ifdef _WIN32
  for (std::string* p : {&got, &want}) {
    for (char& c : *p) {
      if (c == '/') c = '\\';
      c = ascii::to_lower(c);
    }
    if (p->size() > 3 && p->back() == '\\') p->pop_back();
  }
#endif
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mapped to " << got << ", not " << want;
}

TEST(MapName, DrivesSeparatorsAndDotDot) {
  Scratch s;
  fs::create_directories(s.path() / "area" / "up");
  s.write("area/up/F.ZIP", "x");
  DriveEnv d('D', (s.path() / "area").string() + "/");
  const std::string root = (s.path() / "area").string();
  struct Case { std::string dos, want; } cases[] = {
      {"D:\\UP\\F.ZIP", root + "/up/F.ZIP"},
      {"d:/up/f.zip", root + "/up/F.ZIP"},
      {"D:UP\\F.ZIP", root + "/up/F.ZIP"},
      {"D:\\..\\..\\UP\\F.ZIP", root + "/up/F.ZIP"},  // never above the drive's folder
      {"D:\\UP\\.\\..\\UP\\\\F.ZIP", root + "/up/F.ZIP"},
      {"D:\\", root},
      {"D:\\UP\\NEW.TXT", root + "/up/NEW.TXT"},  // new names stay as written
      {"/..", "/"},
      {"\\..\\tmp", "/tmp"},
      {"..\\X", "../X"},
      {std::string("D:\\UP\\F.ZIP\0junk", 16), root + "/up/F.ZIP"},
  };
  for (const Case& c : cases) EXPECT_TRUE(same_path(mapped(c.dos), c.want)) << c.dos;
}

TEST(MapName, RefusesWhatCannotBeAName) {
  Scratch s;
  host::Error rc;
  testing_support::ScopedEnv no_q("FILEAREA_DRIVE_Q", nullptr);
#ifndef _WIN32  // where drive letters are the host's own, Q: is its drive
  mapped("Q:\\X", &rc);
  EXPECT_EQ(rc, host::Code::kPathNotFound);
#endif
  mapped((s.path() / std::string(300, 'a')).string(), &rc);
  EXPECT_EQ(rc, host::Code::kPathNotFound);
  mapped((s.path() / "a?b").string(), &rc);
  EXPECT_EQ(rc, host::Code::kPathNotFound);
  // Long names are not cut at 79 characters: the whole name is used.
  std::string deep = (s.path() / std::string(70, 'd')).string();
  fs::create_directory(deep);
  testing_support::write_file(deep + "/" + std::string(40, 'f'), "x");
  EXPECT_TRUE(same_path(mapped(deep + "/" + std::string(40, 'F')), deep + "/" + std::string(40, 'f')));
}

TEST(MapName, ExactMatchWinsOverCaseFolding) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows finds names without regard to case itself: no folder is indexed";
#endif
  Scratch s;
  s.write("Readme.txt", "1");
  s.write("README.TXT", "2");
  const std::string dir = s.path().string() + "/";
  EXPECT_EQ(mapped(dir + "Readme.txt"), dir + "Readme.txt");
  EXPECT_EQ(mapped(dir + "README.TXT"), dir + "README.TXT");
  // Neither exact: the first of the names in byte order.
  EXPECT_EQ(mapped(dir + "readme.txt"), dir + "README.TXT");
}

TEST(MapName, ReadsADirectoryOnceForManyNames) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows finds names without regard to case itself: no folder is indexed";
#endif
  Scratch s;
  for (int i = 0; i < 200; ++i) s.write("file" + std::to_string(i) + ".zip", "x");
  const std::string dir = s.path().string() + "/";
  mapped(dir + "FILE0.ZIP");
  uint64_t before = host::directory_reads();
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(mapped(dir + "FILE" + std::to_string(i) + ".ZIP"),
              dir + "file" + std::to_string(i) + ".zip");
  for (int i = 0; i < 50; ++i) mapped(dir + "MISSING" + std::to_string(i));
  EXPECT_EQ(host::directory_reads(), before);

  // A name added by someone else is found once the directory changed.
  s.write("later.zip", "x");
  EXPECT_EQ(mapped(dir + "LATER.ZIP"), dir + "later.zip");
  EXPECT_EQ(host::directory_reads(), before + 1);
}

TEST(MapName, FollowsThisProcessesOwnChanges) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows finds names without regard to case itself: no folder is indexed";
#endif
  Scratch s;
  const std::string dir = s.path().string() + "/";
  mapped(dir + "X");  // index the folder
  host::Handle h;
  ASSERT_EQ(host::current().open(dir + "new.lst", host::OpenMode::kCreate, h), host::Code::kOk);
  host::current().close(h);
  EXPECT_EQ(mapped(dir + "NEW.LST"), dir + "new.lst");
  ASSERT_EQ(host::current().remove(dir + "new.lst"), host::Code::kOk);
  EXPECT_EQ(mapped(dir + "NEW.LST"), dir + "NEW.LST");
}

TEST(MapName, OneFolderUnderTwoSpellingsIsOneIndex) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows finds names without regard to case itself: no folder is indexed";
#endif
  // The area's folder reached through its drive and through a link to it:
  // what this process deletes or creates through one is seen through the
  // other.
  Scratch s;
  fs::create_directory(s.path() / "area");
  s.write("area/files.bbs", "x");
  fs::create_directory_symlink(s.path() / "area", s.path() / "alias");
  DriveEnv d('D', (s.path() / "area").string());
  const std::string area = (s.path() / "area").string() + "/";
  const std::string alias = (s.path() / "alias").string() + "/";
  EXPECT_EQ(mapped("D:\\FILES.BBS"), area + "files.bbs");
  EXPECT_EQ(mapped(alias + "FILES.BBS"), alias + "files.bbs");
  ASSERT_EQ(host::current().remove(area + "files.bbs"), host::Code::kOk);
  EXPECT_EQ(mapped(alias + "FILES.BBS"), alias + "FILES.BBS");
  host::Handle h;
  ASSERT_EQ(host::current().open(alias + "New.Lst", host::OpenMode::kCreate, h), host::Code::kOk);
  host::current().close(h);
  EXPECT_EQ(mapped("D:\\NEW.LST"), area + "New.Lst");
}

// The caches a program may allow (host::Caches), each off and on: what the
// calls return is the same either way.
class Cached : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { host::current().allow_caches({GetParam(), GetParam()}); }
  void TearDown() override { host::current().allow_caches({}); }
};
INSTANTIATE_TEST_SUITE_P(Caches, Cached, testing::Bool());

TEST_P(Cached, ANameMappedAgainFollowsItsDrive) {
  Scratch a, b;
  a.write("F.ZIP", "a");
  b.write("f.zip", "b");
  {
    DriveEnv d('D', a.path().string());
    EXPECT_TRUE(same_path(mapped("D:\\F.ZIP"), a / "F.ZIP"));
    EXPECT_TRUE(same_path(mapped("D:\\F.ZIP"), a / "F.ZIP"));
  }
  DriveEnv d('D', b.path().string());
  EXPECT_TRUE(same_path(mapped("D:\\F.ZIP"), b / "f.zip"));
}

TEST(Files, DosCodesForRefusals) {
  Scratch s;
  host::Host& h = host::current();
  host::Handle fd;
  s.write("ro.txt", "x");
  testing_support::set_read_only(s.path() / "ro.txt", true);
  fs::create_directory(s.path() / "dir");

  struct Case { std::string path; host::OpenMode mode; host::Code want; } cases[] = {
      {s / "missing", host::OpenMode::kReadDenyWrite, host::Code::kFileNotFound},
      {s / "nodir/missing", host::OpenMode::kReadDenyWrite, host::Code::kPathNotFound},
      {s / "nodir/new", host::OpenMode::kCreate, host::Code::kPathNotFound},
      {s / "ro.txt", host::OpenMode::kCreate, host::Code::kAccessDenied},  // even as root
      {s / "ro.txt", host::OpenMode::kWrite, host::Code::kAccessDenied},
      {s / "dir", host::OpenMode::kReadDenyWrite, host::Code::kAccessDenied},
      {s / "dir", host::OpenMode::kCreate, host::Code::kAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(h.open(c.path, c.mode, fd), c.want) << c.path;
  }
  EXPECT_EQ(s.read("ro.txt"), "x");
  EXPECT_EQ(h.remove(s / "ro.txt"), host::Code::kAccessDenied);
  EXPECT_TRUE(s.exists("ro.txt"));
  EXPECT_EQ(h.remove(s / "dir"), host::Code::kAccessDenied);
  EXPECT_EQ(h.remove(s / "missing"), host::Code::kFileNotFound);
  EXPECT_EQ(h.remove(s / "nodir/missing"), host::Code::kPathNotFound);
}

TEST(Files, AFileHeldForWritingIsShut) {
  Scratch s;
  s.write("held.txt", "data");
  host::Host& h = host::current();
  host::Handle writer, other;
  ASSERT_EQ(h.open(s / "held.txt", host::OpenMode::kWrite, writer), host::Code::kOk);
  EXPECT_EQ(h.open(s / "held.txt", host::OpenMode::kReadDenyWrite, other), host::Code::kSharingViolation);
  EXPECT_EQ(h.open(s / "held.txt", host::OpenMode::kReadDenyNone, other), host::Code::kSharingViolation);
  EXPECT_EQ(h.open(s / "held.txt", host::OpenMode::kCreate, other), host::Code::kSharingViolation);
  h.close(writer);
  EXPECT_EQ(s.read("held.txt"), "data");  // not emptied by the refused create
  ASSERT_EQ(h.open(s / "held.txt", host::OpenMode::kReadDenyWrite, other), host::Code::kOk);
  host::Handle second;
  EXPECT_EQ(h.open(s / "held.txt", host::OpenMode::kReadDenyNone, second), host::Code::kOk);
  h.close(second);
  EXPECT_EQ(h.open(s / "held.txt", host::OpenMode::kWrite, second), host::Code::kSharingViolation);
  h.close(other);
}

// A path far longer than the classic 260 characters of Windows: made,
// written, looked at, replaced whole and deleted through the host.
TEST(Files, PathsLongerThanTheClassicLimit) {
  Scratch s;
  std::string dir = s.path().string();
  for (int i = 0; i < 5; ++i) dir += "/" + std::string(60, static_cast<char>('a' + i));
#ifdef _WIN32
  fs::create_directories("\\\\?\\" + fs::path(dir).make_preferred().string());
#else
  fs::create_directories(dir);
#endif
  host::Host& h = host::current();
  std::string path;
  ASSERT_EQ(h.map_name(dir + "/LIST.BBS", path), host::Code::kOk);
  ASSERT_GT(path.size(), 320u);
  host::Handle f;
  size_t put = 0;
  ASSERT_EQ(h.open(path, host::OpenMode::kCreate, f), host::Code::kOk);
  ASSERT_EQ(h.write(f, "old", 3, put), host::Code::kOk);
  ASSERT_EQ(h.close(f), host::Code::kOk);
  host::PendingReplace p;
  ASSERT_EQ(h.begin_replace(path, p), host::Code::kOk);
  ASSERT_EQ(h.write(p.handle, "newer", 5, put), host::Code::kOk);
  ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
  host::FileInfo info;
  ASSERT_EQ(h.stat(path, info), host::Code::kOk);
  EXPECT_EQ(info.size, 5u);
  std::vector<host::DirEntry> entries;
  ASSERT_EQ(h.list_dir(path.substr(0, path.size() - 9), entries), host::Code::kOk);
  std::vector<std::string> names;
  for (const host::DirEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, std::vector<std::string>{"LIST.BBS"});  // no temporary file left
  EXPECT_EQ(h.remove(path), host::Code::kOk);
  EXPECT_EQ(h.stat(path, info), host::Code::kFileNotFound);
}

TEST_P(Cached, StatOfAHandleFollowsWhatIsDoneWithIt) {
  Scratch s;
  s.write("old.txt", "12345678");
  host::Host& h = host::current();
  host::FileInfo info;
  host::Handle fd, other;

  // Emptied by the open: the stat sees the empty file, not the old one.
  ASSERT_EQ(h.open(s / "old.txt", host::OpenMode::kCreate, fd), host::Code::kOk);
  ASSERT_EQ(h.stat(fd, info), host::Code::kOk);
  EXPECT_EQ(info.size, 0u);
  size_t put = 0;
  ASSERT_EQ(h.write(fd, "abc", 3, put), host::Code::kOk);
  ASSERT_EQ(h.stat(fd, info), host::Code::kOk);
  EXPECT_EQ(info.size, 3u);
  ASSERT_EQ(h.set_time(fd, host::FileTime{1000000000, 0}), host::Code::kOk);
  ASSERT_EQ(h.stat(fd, info), host::Code::kOk);
  EXPECT_EQ(info.mtime.sec, 1000000000);
  h.close(fd);

  // Two handles open at once: each stat is of its own file.
  s.write("b.txt", "bb");
  ASSERT_EQ(h.open(s / "old.txt", host::OpenMode::kReadDenyNone, fd), host::Code::kOk);
  ASSERT_EQ(h.open(s / "b.txt", host::OpenMode::kReadDenyNone, other), host::Code::kOk);
  ASSERT_EQ(h.stat(fd, info), host::Code::kOk);
  EXPECT_EQ(info.size, 3u);
  ASSERT_EQ(h.stat(other, info), host::Code::kOk);
  EXPECT_EQ(info.size, 2u);
  ASSERT_EQ(h.stat(other, info), host::Code::kOk);  // and again
  EXPECT_EQ(info.size, 2u);
  h.close(other);
  h.close(fd);
}

TEST(Replace, CommitSwapsWholeAndKeepsPermissions) {
  Scratch s;
  host::Host& h = host::current();
  s.write("list.bbs", "old");
#ifdef _WIN32  // no symbolic links or permission bits for a test to make
  const std::string link = "list.bbs";
  const int files = 1;
#else
  fs::permissions(s.path() / "list.bbs", fs::perms(0640));
  fs::create_symlink("list.bbs", s.path() / "link.bbs");
  const std::string link = "link.bbs";
  const int files = 2;
#endif

  host::PendingReplace p;
  ASSERT_EQ(h.begin_replace(s / link, p), host::Code::kOk);
  size_t put;
  ASSERT_EQ(h.write(p.handle, "new", 3, put), host::Code::kOk);
  EXPECT_EQ(s.read("list.bbs"), "old");  // nothing shows before the commit
  ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
  EXPECT_EQ(s.read("list.bbs"), "new");
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(s.path() / "link.bbs"));
  EXPECT_EQ(fs::status(s.path() / "list.bbs").permissions(), fs::perms(0640));
  // Run as root, the operator's owner and group stay, and so does a mode
  // that an owner's change would clear.
  if (::geteuid() == 0) {
    const std::string list = s / "list.bbs";
    ASSERT_EQ(::chown(list.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(list.c_str(), 04640), 0);
    ASSERT_EQ(h.begin_replace(list, p), host::Code::kOk);
    ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
    struct stat st;
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 04640u);
    s.write("list.bbs", "new");
  }
#endif
  EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), files);

  ASSERT_EQ(h.begin_replace(s / "list.bbs", p), host::Code::kOk);
  ASSERT_EQ(h.write(p.handle, "lost", 4, put), host::Code::kOk);
  h.abort_replace(p);
  EXPECT_EQ(s.read("list.bbs"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), files);
}

#ifdef _WIN32
// The access rules of a file as text: its DACL, and whether it takes its
// folder's.
std::string access_rules(const std::string& path) {
  std::wstring w(path.begin(), path.end());
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return "-";
  LPWSTR text = nullptr;
  std::string out = "-";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
    out = std::string(text, text + std::wcslen(text));
    ::LocalFree(text);
  }
  ::LocalFree(sd);
  return out;
}

// A replaced list is what the old one was to the system: its attributes,
// read-only among them, not a new file's.
TEST(Replace, TheNewFileKeepsTheOldOnesAttributes) {
  Scratch s;
  host::Host& h = host::current();
  const std::string list = s / "list.bbs";
  const std::wstring wlist(list.begin(), list.end());
  const DWORD kinds[] = {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_NORMAL};
  for (DWORD kind : kinds) {
    ::SetFileAttributesW(wlist.c_str(), FILE_ATTRIBUTE_NORMAL);
    s.write("list.bbs", "old");
    ASSERT_TRUE(::SetFileAttributesW(wlist.c_str(), kind));
    host::PendingReplace p;
    ASSERT_EQ(h.begin_replace(list, p), host::Code::kOk);
    size_t put;
    ASSERT_EQ(h.write(p.handle, "new", 3, put), host::Code::kOk);
    ASSERT_EQ(h.commit_replace(p), host::Code::kOk) << kind;
    EXPECT_EQ(s.read("list.bbs"), "new");
    const DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(::GetFileAttributesW(wlist.c_str()) & kShown, kind & kShown) << kind;
    EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), 1);
  }
}

// Access rules of its own, not its folder's: where the system keeps them
// (Wine keeps them only where it was built to store them in extended
// attributes), the new file has them too.
TEST(Replace, TheNewFileKeepsTheOldOnesAccessRules) {
  Scratch s;
  host::Host& h = host::current();
  s.write("list.bbs", "old");
  const std::string list = s / "list.bbs";
  const std::wstring wlist(list.begin(), list.end());
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;;FA;;;WD)(A;;FR;;;BU)", SDDL_REVISION_1, &sd, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  DWORD set = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(wlist.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, dacl, nullptr);
  ::LocalFree(sd);
  const std::string rules = access_rules(list);
  if (set != ERROR_SUCCESS || rules.find("D:P") == std::string::npos)
    GTEST_SKIP() << "the system keeps no access rules of a file here (" << set << ", " << rules << ")";
  host::PendingReplace p;
  ASSERT_EQ(h.begin_replace(list, p), host::Code::kOk);
  ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
  EXPECT_EQ(access_rules(list), rules);
}

// Where the system cannot rename over a file that is held open, a commit
// sets the old file aside as NAME.~old before the new one takes NAME.
TEST(Replace, HeldFileIsReplacedAndACutOffReplaceIsPutBack) {
  Scratch s;
  host::Host& h = host::current();
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(s.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Held for writing while it is replaced, as the programs hold a list,
  // and given to the replace to let go of.
  s.write("list.bbs", "old");
  host::Handle held;
  ASSERT_EQ(h.open(s / "list.bbs", host::OpenMode::kWrite, held), host::Code::kOk);
  host::PendingReplace p;
  size_t put;
  ASSERT_EQ(h.begin_replace(s / "list.bbs", p), host::Code::kOk);
  p.held = held;
  ASSERT_EQ(h.write(p.handle, "new", 3, put), host::Code::kOk);
  ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
  EXPECT_EQ(p.held, host::kNoFile);
  EXPECT_EQ(s.read("list.bbs"), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"list.bbs"});

  // Still held by another reader that lets others delete it: the old file
  // goes aside for the new one, and is gone once the reader lets go.
  ASSERT_EQ(h.open(s / "list.bbs", host::OpenMode::kReadDenyNone, held), host::Code::kOk);
  ASSERT_EQ(h.begin_replace(s / "list.bbs", p), host::Code::kOk);
  ASSERT_EQ(h.write(p.handle, "next", 4, put), host::Code::kOk);
  ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
  EXPECT_EQ(s.read("list.bbs"), "next");
  h.close(held);
  EXPECT_EQ(names(), std::vector<std::string>{"list.bbs"});

  // Killed between the renames: the old file is found again by a stat and
  // by an open.
  std::filesystem::rename(s.path() / "list.bbs", s.path() / "list.bbs.~old");
  s.write("list.bbs.~4294967288-1", "newer");
  host::FileInfo info;
  ASSERT_EQ(h.stat(s / "LIST.BBS", info), host::Code::kOk);
  EXPECT_EQ(info.size, 4u);
  EXPECT_EQ(s.read("list.bbs"), "next");
  s.write("b.bbs.~old", "b");
  ASSERT_EQ(h.open(s / "b.bbs", host::OpenMode::kReadDenyWrite, held), host::Code::kOk);
  h.close(held);
  EXPECT_EQ(s.read("b.bbs"), "b");

  // The next replace clears what killed replaces left, and nothing else:
  // a stale NAME.~old beside NAME, and new files of processes that are gone,
  // but not this process's own or a name of another shape.
  s.write("list.bbs.~old", "stale");
  const std::string own = "list.bbs.~" + std::to_string(::GetCurrentProcessId()) + "-99";
  s.write(own, "own");
  s.write("list.bbs.~4294967292-3", "gone");
  s.write("list.bbs.~notes", "kept");
  s.write("list.bbs.~12x-1", "kept");
  ASSERT_EQ(h.begin_replace(s / "list.bbs", p), host::Code::kOk);
  ASSERT_EQ(h.write(p.handle, "newest", 6, put), host::Code::kOk);
  ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
  EXPECT_EQ(s.read("list.bbs"), "newest");
  std::vector<std::string> left{"b.bbs", "list.bbs", "list.bbs.~12x-1", own, "list.bbs.~notes"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names(), left);
}
#else
// A replace killed between naming its new file and the rename leaves
// .NAME.~PID-N; the next run's first replace of NAME clears it.
TEST(Replace, LeftoversOfKilledReplacesAreCleared) {
  Scratch s;
  host::Host& h = host::current();
  s.write("list.bbs", "old");
  s.write(".list.bbs.~999999999-1", "of a process that is gone");
  const std::string own = ".list.bbs.~" + std::to_string(::getpid()) + "-99";
  s.write(own, "this process's own");
  s.write(".list.bbs.~notes", "not of that shape");
  s.write(".other.bbs.~999999999-1", "of another file");
  host::PendingReplace p;
  size_t put;
  ASSERT_EQ(h.begin_replace(s / "list.bbs", p), host::Code::kOk);
  ASSERT_EQ(h.write(p.handle, "new", 3, put), host::Code::kOk);
  ASSERT_EQ(h.commit_replace(p), host::Code::kOk);
  EXPECT_EQ(s.read("list.bbs"), "new");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> left{".list.bbs.~notes", ".other.bbs.~999999999-1", own, "list.bbs"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names, left);
}
#endif

TEST(Replace, MissingDirectoryIsPathNotFound) {
  Scratch s;
  host::PendingReplace p;
  EXPECT_EQ(host::current().begin_replace(s / "nodir/list.bbs", p), host::Code::kPathNotFound);
}

TEST(Replace, OnlyPlainFilesAreReplaced) {
  Scratch s;
  fs::create_directory(s.path() / "dir");
  host::PendingReplace p;
  EXPECT_EQ(host::current().begin_replace(s / "dir", p), host::Code::kAccessDenied);
#ifdef _WIN32
  EXPECT_EQ(host::current().begin_replace("NUL", p), host::Code::kAccessDenied);
#else
  EXPECT_EQ(host::current().begin_replace("/dev/full", p), host::Code::kAccessDenied);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
#endif
  EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), 1);
}

TEST(Console, LocaleNamesUtf8) {
  struct Case { const char *all, *ctype, *lang; bool utf8; } cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, "C.UTF-8", "C", true},
      {"C", "C.UTF-8", "en_US.UTF-8", false},  // LC_ALL decides
      {"", "", "en_GB.UTF-8", true},         // empty means unset
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, nullptr, false},
  };
  auto opt = [](const char* v) {
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::utf8_locale(opt(c.all), opt(c.ctype), opt(c.lang)), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " "
        << (c.lang ? c.lang : "-");
}

TEST(CommandTail, TheTextAfterTheProgramsName) {
  struct Case { std::string line, tail; } cases[] = {
      {"testor c:\\up", " c:\\up"},
      {"testor", ""},
      {"\"C:\\Program Files\\testor.exe\"  a  b ", "  a  b "},
      {"C:\\x\"y z\"w.exe\t50% \"q\"", "\t50% \"q\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::tail_of_command_line(c.line), c.tail) << c.line;
}

TEST(CommandTail, JoinsArgumentsWithOneBlank) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows hands over the whole command line, not its words";
#endif
  const char* argv[] = {"prog", "a", "", "b c"};
  EXPECT_EQ(host::command_tail(4, const_cast<char**>(argv)), "a  b c");
  EXPECT_EQ(host::command_tail(1, const_cast<char**>(argv)), "");
}

TEST_P(Cached, ALookThenAStampOfTheSameFile) {
  Scratch s;
  host::Host& h = host::current();
  s.write("a.zip", "x");
  s.write("ro.zip", "x");
  testing_support::set_read_only(s.path() / "ro.zip", true);

  // Look, close, then stamp: the stamp lands on the file.
  host::Handle look, stamp;
  ASSERT_EQ(h.open(s / "a.zip", host::OpenMode::kReadDenyNone, look), host::Code::kOk);
  h.close(look);
  ASSERT_EQ(h.open(s / "a.zip", host::OpenMode::kStamp, stamp), host::Code::kOk);
  ASSERT_EQ(h.set_time(stamp, host::FileTime{741484800, 0}), host::Code::kOk);
  h.close(stamp);
  host::FileInfo info;
  ASSERT_EQ(h.stat(s / "a.zip", info), host::Code::kOk);
  EXPECT_EQ(info.mtime.sec, 741484800);

  // The same for a read-only file is refused, and it keeps its stamp.
  ASSERT_EQ(h.stat(s / "ro.zip", info), host::Code::kOk);
  ASSERT_EQ(h.open(s / "ro.zip", host::OpenMode::kReadDenyNone, look), host::Code::kOk);
  h.close(look);
  EXPECT_EQ(h.open(s / "ro.zip", host::OpenMode::kStamp, stamp), host::Code::kAccessDenied);
  host::FileInfo after;
  ASSERT_EQ(h.stat(s / "ro.zip", after), host::Code::kOk);
  EXPECT_EQ(after.mtime.sec, info.mtime.sec);

  // A file held for writing can be neither looked at nor stamped.
  {
    testing_support::HeldFile held(s / "a.zip");
    ASSERT_TRUE(held.held());
    EXPECT_EQ(h.open(s / "a.zip", host::OpenMode::kReadDenyNone, look), host::Code::kSharingViolation);
    EXPECT_EQ(h.open(s / "a.zip", host::OpenMode::kStamp, stamp), host::Code::kSharingViolation);
  }
  // A look at one file, then a stamp of another: each its own file.
  ASSERT_EQ(h.open(s / "ro.zip", host::OpenMode::kReadDenyNone, look), host::Code::kOk);
  h.close(look);
  ASSERT_EQ(h.open(s / "a.zip", host::OpenMode::kStamp, stamp), host::Code::kOk);
  ASSERT_EQ(h.set_time(stamp, host::FileTime{741484802, 0}), host::Code::kOk);
  h.close(stamp);
  ASSERT_EQ(h.stat(s / "a.zip", info), host::Code::kOk);
  EXPECT_EQ(info.mtime.sec, 741484802);
  ASSERT_EQ(h.stat(s / "ro.zip", after), host::Code::kOk);
  EXPECT_NE(after.mtime.sec, 741484802);
}


// The lock is on the folder itself: nothing is made inside it, and a second
// lock (from any open of it, in this process or another) waits for the
// first to be let go.
TEST(LockDir, OneHolderAtATimeAndNothingInTheFolder) {
  Scratch s;
  fs::create_directories(s.path() / "work");
  s.write("file", "x");
  host::Host& h = host::current();
  host::Handle first = -1, second = -1;
  ASSERT_EQ(h.lock_dir(s / "work", first), host::Code::kOk);
  EXPECT_TRUE(fs::is_empty(s.path() / "work"));
  EXPECT_EQ(h.lock_dir(s / "work/", second), host::Code::kSharingViolation);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(h.close(first), host::Code::kOk);
  ASSERT_EQ(h.lock_dir(s / "work", second), host::Code::kOk);
  EXPECT_EQ(h.close(second), host::Code::kOk);

  host::Handle none = -1;
  EXPECT_EQ(h.lock_dir(s / "file", none), host::Code::kPathNotFound);
  EXPECT_EQ(h.lock_dir(s / "missing", none), host::Code::kFileNotFound);
  EXPECT_EQ(h.lock_dir(s / "missing/deeper", none), host::Code::kPathNotFound);
  EXPECT_EQ(none, -1);
}

// A move never replaces a file and refuses what a delete refuses.
TEST(Moving, NeverReplacesAndRefusesWhatRemoveRefuses) {
  Scratch s;
  host::Host& h = host::current();
  fs::create_directories(s.path() / "q");
  s.write("up.zip", "upload");
  s.write("q/taken", "kept");
  s.write("ro.zip", "read-only");
  testing_support::set_read_only(s.path() / "ro.zip", true);
  fs::create_directories(s.path() / "dir");
  struct Case { std::string from, to; host::Code rc; } cases[] = {
      {"up.zip", "q/taken", host::Code::kFileExists},
      {"ro.zip", "q/ro.zip", host::Code::kAccessDenied},
      {"dir", "q/dir", host::Code::kAccessDenied},
      {"gone.zip", "q/gone.zip", host::Code::kFileNotFound},
      {"up.zip", "nofolder/up.zip", host::Code::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(h.move_file(s / c.from, s / c.to), c.rc) << c.from;
  EXPECT_EQ(s.read("q/taken"), "kept");
  EXPECT_EQ(s.read("up.zip"), "upload");
  EXPECT_EQ(s.read("ro.zip"), "read-only");
  ASSERT_EQ(h.move_file(s / "up.zip", s / "q/up.zip.1"), host::Code::kOk);
  EXPECT_FALSE(s.exists("up.zip"));
  EXPECT_EQ(s.read("q/up.zip.1"), "upload");
  // The names this process knows follow the move.
  EXPECT_TRUE(same_path(mapped(s / "Q/UP.ZIP.1"), s / "q/up.zip.1"));
  testing_support::set_writable(s.path() / "ro.zip");
}

// Onto another file system the file is copied, compared and only then
// removed; when the copy cannot be made whole, nothing of it stays and the
// original is where it was.
TEST(Moving, OntoAnotherFileSystemItIsACheckedCopy) {
  testing_support::SmallDisk disk(256);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  Scratch s;
  host::Host& h = host::current();
  const std::string bytes(100 * 1024, 'u');
  s.write("up.zip", bytes);
  testing_support::set_mtime(s.path() / "up.zip", 741484800);  // 1993-07-01
  ASSERT_EQ(h.move_file(s / "up.zip", disk / "up.zip.1"), host::Code::kOk);
  EXPECT_FALSE(s.exists("up.zip"));
  EXPECT_EQ(testing_support::read_file(disk / "up.zip.1"), bytes);
  EXPECT_EQ(testing_support::mtime(disk / "up.zip.1"), 741484800);

  s.write("big.zip", std::string(200 * 1024, 'b'));
  EXPECT_EQ(h.move_file(s / "big.zip", disk / "big.zip.1"), host::Code::kDiskFull);
  EXPECT_EQ(s.read("big.zip").size(), 200u * 1024);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(disk / "")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"up.zip.1"});
}

// Case twins are names of one folder that differ only in letter case; one
// this process makes counts at once.
TEST(CaseTwins, OtherNamesThatDifferOnlyInCase) {
  Scratch s, plain;
  host::Host& h = host::current();
  s.write("GAME.ZIP", "infected");
  s.write("TOOL.ZIP", "tool");
  plain.write("GAME.ZIP", "infected");
  plain.write("TOOL.ZIP", "tool");
  EXPECT_FALSE(h.holds_case_twins(plain.path().string()));
  EXPECT_FALSE(h.holds_case_twins(plain / "missing"));
#ifdef _WIN32
  EXPECT_FALSE(h.has_case_twin(mapped(s / "game.zip")));
  GTEST_SKIP() << "Windows finds names without regard to case: a folder holds no case twins";
#else
  s.write("game.zip", "clean");
  EXPECT_TRUE(h.holds_case_twins(s.path().string()));
  EXPECT_TRUE(h.has_case_twin(mapped(s / "GAME.ZIP")));
  EXPECT_TRUE(h.has_case_twin(s / "Game.zip"));
  EXPECT_FALSE(h.has_case_twin(mapped(s / "TOOL.ZIP")));
  EXPECT_FALSE(h.has_case_twin(s / "tool.zip"));
  EXPECT_FALSE(h.has_case_twin(s / "NEW.ZIP"));
  ASSERT_EQ(h.move_file(s / "NEW.ZIP", s / "tool.zip"), host::Code::kFileNotFound);
  s.write("new.zip", "another tool");
  ASSERT_EQ(h.move_file(mapped(s / "NEW.ZIP"), s / "tool.zip"), host::Code::kOk);
  EXPECT_TRUE(h.has_case_twin(s / "TOOL.ZIP"));
  // One this process removes counts at once too.
  ASSERT_EQ(h.remove(mapped(s / "game.zip")), host::Code::kOk);
  ASSERT_EQ(h.remove(s / "tool.zip"), host::Code::kOk);
  EXPECT_FALSE(h.holds_case_twins(s.path().string()));
#endif
}

}  // namespace
