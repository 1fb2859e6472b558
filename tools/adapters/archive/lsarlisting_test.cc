// Reading lsar's JSON listings and its test lines, as lsar 1.10 wrote
// them here: the listings of make-old-formats.py's names-kinds-v.tar and
// names-control.zip, of a 7z with an encrypted member, of a ZOO cut short,
// of a text file, and of the real area's VBX104C.ZIP's COLOR.RAR (its first
// member kept of eight, the rest of the listing as lsar ended it).
#include <gtest/gtest.h>

#include <string>

#include "tools/adapters/archive/lsarlisting.h"

namespace {

using archive::ListedMember;

// Every mode here is 420 (0644), with no file type bits, so the kinds can come only from XADIsLink
// and XADIsDirectory. The symbolic and the hard link both carry XADIsLink 1 and both are expected
// as kLink. There is no lsarError in it, so it also shows what error() gives when the field is
// absent.
const std::string kKinds = R"json({
  "lsarFormatVersion": 2,
  "lsarContents": [
    {
      "XADLinkDestination": "/tmp",
      "TARIsSparseFile": 0,
      "XADFileName": "LINK",
      "XADPosixUser": 0,
      "XADPosixGroup": 0,
      "XADPosixPermissions": 420,
      "XADDataLength": 0,
      "XADLastModificationDate": "1970-01-01 00:00:00 +0000",
      "XADDataOffset": 512,
      "XADCompressedSize": 512,
      "XADFileSize": 0,
      "XADIsLink": 1,
      "XADIndex": 0,
      "XADIsHardLink": 0
    },
    {
      "XADFileSize": 21,
      "XADPosixUser": 0,
      "XADIndex": 1,
      "XADPosixPermissions": 420,
      "XADDataOffset": 1024,
      "XADFileName": "LINK/ESCAPED-THROUGH-LINK.TXT",
      "XADCompressedSize": 512,
      "XADPosixGroup": 0,
      "XADLastModificationDate": "1970-01-01 00:00:00 +0000",
      "XADDataLength": 21,
      "TARIsSparseFile": 0
    },
    {
      "XADLinkDestination": "/etc/hostname",
      "TARIsSparseFile": 0,
      "XADFileName": "HARD",
      "XADPosixUser": 0,
      "XADPosixGroup": 0,
      "XADPosixPermissions": 420,
      "XADDataLength": 0,
      "XADLastModificationDate": "1970-01-01 00:00:00 +0000",
      "XADDataOffset": 2048,
      "XADCompressedSize": 512,
      "XADFileSize": 0,
      "XADIsLink": 1,
      "XADIndex": 2,
      "XADIsHardLink": 1
    },
    {
      "XADFileSize": 0,
      "XADPosixUser": 0,
      "XADIndex": 3,
      "XADPosixPermissions": 420,
      "XADDataOffset": 2560,
      "XADFileName": "DEVICE",
      "XADCompressedSize": 512,
      "XADPosixGroup": 0,
      "XADLastModificationDate": "1970-01-01 00:00:00 +0000",
      "XADDataLength": 0,
      "TARIsSparseFile": 0
    },
    {
      "XADFileSize": 0,
      "XADPosixUser": 0,
      "XADIndex": 4,
      "XADPosixPermissions": 420,
      "XADDataOffset": 3072,
      "XADFileName": "FIFO",
      "XADCompressedSize": 512,
      "XADPosixGroup": 0,
      "XADLastModificationDate": "1970-01-01 00:00:00 +0000",
      "XADDataLength": 0,
      "TARIsSparseFile": 0
    },
    {
      "XADIsDirectory": 1,
      "XADFileSize": 68,
      "XADPosixUser": 0,
      "XADIndex": 5,
      "XADPosixPermissions": 420,
      "XADDataOffset": 3584,
      "XADFileName": "FOLDER",
      "XADCompressedSize": 512,
      "XADPosixGroup": 0,
      "XADLastModificationDate": "1970-01-01 00:00:00 +0000",
      "XADDataLength": 68,
      "TARIsSparseFile": 0
    }
  ],
  "lsarEncoding": "US-ASCII",
  "lsarConfidence": 0,
  "lsarFormatName": "Tar",
  "lsarProperties": {
    "XADArchiveName": "names-kinds-v.tar",
    "XADVolumes": [
      "of/names-kinds-v.tar"
    ]
  }
}
)json";
// XADIsEncrypted stands here twice, at two levels: in the member, where it marks that member, and
// in lsarProperties, where it marks the headers. A reader that took the key without regard to the
// object it is in would mix the two up. The mode 33188 is 0100644, a plain file with its type bits
// set.
const std::string kEncrypted = R"json({
  "lsarFormatVersion": 2,
  "lsarContents": [
    {
      "XADSolidOffset": 0,
      "7zCRC32": 56781211,
      "XADWindowsFileAttributes": 2175041568,
      "XADFileName": "A.TXT",
      "XADCompressionName": "7zAES+LZMA2",
      "XADSolidObject": 0,
      "XADIsEncrypted": 1,
      "XADPosixPermissions": 33188,
      "XADLastModificationDate": "2027-01-04 23:18:53 +0000",
      "XADCompressedSize": 448,
      "XADFileSize": 10690,
      "XADIndex": 0,
      "XADSolidLength": 10690
    }
  ],
  "lsarEncoding": "windows-1252",
  "lsarConfidence": 0,
  "lsarFormatName": "7-Zip",
  "lsarProperties": {
    "XADIsEncrypted": 1,
    "XADVolumes": [
      "s/enc.7z"
    ],
    "XADArchiveName": "enc.7z"
  }
}
)json";
// The nested XADSolidObject comes before XADFileName and XADFileSize, so the reader has to be back
// in the member's own fields once the inner arrays and objects close. If it lost its place there,
// the member would come out without its name or size.
const std::string kRar = R"json({
  "lsarFormatVersion": 2,
  "lsarContents": [
    {
      "XADSolidOffset": 0,
      "RARAttributes": 32,
      "RARCompressionMethod": 53,
      "XADCompressionName": "Best v2.0",
      "XADSolidObject": [
        {
          "Parts": [
            {
              "CRC32": 2690331646,
              "InputLength": 329,
              "Offset": 62
            }
          ],
          "Encrypted": 0,
          "Version": 20,
          "OutputLength": 918
        }
      ],
      "XADFileName": "SPRING.FSP",
      "RARSolidIndex": 0,
      "RAROSName": "MS-DOS",
      "RAROS": 0,
      "RARCRC32": 2690331646,
      "RARCompressionVersion": 20,
      "XADLastModificationDate": "1999-05-31 12:33:10 +0000",
      "XADDOSFileAttributes": 32,
      "XADCompressedSize": 329,
      "XADFileSize": 918,
      "XADIndex": 0,
      "RARFlags": 32768,
      "XADSolidLength": 918
    }
  ],
  "lsarEncoding": "US-ASCII",
  "lsarConfidence": 0,
  "lsarFormatName": "RAR",
  "lsarProperties": {
    "XADArchiveName": "COLOR.RAR",
    "XADVolumes": [
      "real/v104/COLOR.RAR"
    ]
  }
}
)json";
const std::string kControl = R"json({
  "lsarFormatVersion": 2,
  "lsarContents": [
    {
      "ZipLocalDate": 516907008,
      "ZipCRC32": 1233253746,
      "XADFileName": "CTL\u001b[2J\u0007.TXT",
      "XADCompressionName": "None",
      "ZipExtractVersion": 20,
      "ZipFlags": 0,
      "ZipFileAttributes": 32,
      "ZipCompressionMethod": 0,
      "XADDataLength": 21,
      "ZipOSName": "MS-DOS",
      "XADDataOffset": 42,
      "XADLastModificationDate": "1995-06-15 12:00:00 +0000",
      "XADDOSFileAttributes": 32,
      "ZipOS": 0,
      "XADFileSize": 21,
      "XADCompressedSize": 21,
      "XADIndex": 0
    }
  ],
  "lsarEncoding": "windows-1252",
  "lsarConfidence": 0,
  "lsarFormatName": "Zip",
  "lsarProperties": {
    "XADArchiveName": "names-control.zip",
    "XADVolumes": [
      "of/names-control.zip"
    ]
  }
}
)json";
// The top object is closed although lsarError is 2: the archive was cut, not the listing. The two
// have to be told apart, since a listing can be complete and still report an archive that was not
// read to its end.
const std::string kZooCut = R"json({
  "lsarFormatVersion": 2,
  "lsarContents": [
    {
      "XADFileName": "A.TXT",
      "XADCompressionName": "None",
      "ZooMinimumVersion": 0,
      "ZooCreatorVersion": 1,
      "ZooType": 1,
      "ZooShortnameData": "\u0041\u002e\u0054\u0058\u0054",
      "ZooCRC16": 1782,
      "ZooStructure": 0,
      "ZooIsDeleted": 0,
      "XADDataLength": 10690,
      "XADLastModificationDate": "1995-06-15 12:00:00 +0000",
      "ZooMethod": 0,
      "XADDataOffset": 85,
      "XADCompressedSize": 10690,
      "XADFileSize": 10690,
      "XADIndex": 0
    }
  ],
  "lsarError": 2,
  "lsarEncoding": "US-ASCII",
  "lsarConfidence": 0,
  "lsarFormatName": "Zoo",
  "lsarProperties": {
    "XADArchiveName": "zoo-cut.zoo",
    "XADVolumes": [
      "of/zoo-cut.zoo"
    ]
  }
}
)json";
// With neither lsarContents nor lsarFormatName, this must give an empty format and no members
// without counting as malformed. Its lsarError is a written 0, unlike the -1 that stands for an
// absent one.
const std::string kText = R"json({
  "lsarFormatVersion": 2,
  "lsarError": 0
}
)json";

// Feeds the text in steps of `piece` bytes and stops at the first false, as feed() allows. `piece`
// must not be 0, or the loop would not advance. An empty text makes no call of feed() at all, so
// the listing comes back in its starting state.
archive::LsarListing read(const std::string& text, size_t piece, uint64_t max_members = 100) {
  archive::LsarListing l(max_members);
  for (size_t at = 0; at < text.size(); at += piece)
    if (!l.feed(std::string_view(text).substr(at, piece))) break;
  return l;
}

// What one member must come out as. A known size is demanded of each member, so there is no field
// for has_size here.
struct Want {
  std::string path;
  ListedMember::Kind kind;
  uint64_t size;
  bool encrypted;
};

// Compares the members in the listing's order. `what` names the listing in the messages, since one
// test calls this for several.
void expect_members(const archive::LsarListing& l, const std::vector<Want>& want, const char* what) {
  // Guards the indexing below. A failed ASSERT leaves only this function, so the calling test goes
  // on with its next listing.
  ASSERT_EQ(l.members().size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const ListedMember& m = l.members()[i];
    EXPECT_EQ(m.path, want[i].path) << what;
    EXPECT_EQ(m.kind, want[i].kind) << what << " " << want[i].path;
    EXPECT_TRUE(m.has_size) << what << " " << want[i].path;
    EXPECT_EQ(m.size, want[i].size) << what << " " << want[i].path;
    EXPECT_EQ(m.encrypted, want[i].encrypted) << what << " " << want[i].path;
  }
}

// Each listing read whole and in pieces that split tokens anywhere.
TEST(LsarListing, MembersKindsAndTheArchive) {
  // At 1 byte each key, number and escape is spread over several calls, so state must survive from
  // one feed() to the next. 1 << 16 is longer than any of these listings and gives them in a
  // single call.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 16}) {
    archive::LsarListing kinds = read(kKinds, piece);
    EXPECT_TRUE(kinds.complete());
    EXPECT_EQ(kinds.format(), "Tar");
    // The tar listing has no lsarError, so the starting -1 must still stand; a 0 here would claim
    // that lsar had reported success.
    EXPECT_EQ(kinds.error(), -1);
    // lsar lists the device and the fifo as empty plain files.
    expect_members(kinds, {{"LINK", ListedMember::kLink, 0, false},
                           {"LINK/ESCAPED-THROUGH-LINK.TXT", ListedMember::kFile, 21, false},
                           {"HARD", ListedMember::kLink, 0, false},
                           {"DEVICE", ListedMember::kFile, 0, false},
                           {"FIFO", ListedMember::kFile, 0, false},
                           {"FOLDER", ListedMember::kFolder, 68, false}},
                   "tar");
    archive::LsarListing enc = read(kEncrypted, piece);
    EXPECT_TRUE(enc.complete());
    EXPECT_EQ(enc.format(), "7-Zip");
    // This comes from the flag in lsarProperties; the member's own flag is the `true` in the
    // expected member below.
    EXPECT_TRUE(enc.encrypted_headers());
    expect_members(enc, {{"A.TXT", ListedMember::kFile, 10690, true}}, "7z");
    // The solid stream's objects inside the member are not its fields
    // (their "Encrypted" and "Offset" among them).
    archive::LsarListing rar = read(kRar, piece);
    EXPECT_TRUE(rar.complete());
    EXPECT_EQ(rar.format(), "RAR");
    expect_members(rar, {{"SPRING.FSP", ListedMember::kFile, 918, false}}, "rar");
    archive::LsarListing control = read(kControl, piece);
    // The hex escapes end where they should because neither '[' nor '.' is a hex digit. The
    // expected name holds the bytes 1Bh and 07h themselves.
    expect_members(control, {{"CTL\x1b[2J\x07.TXT", ListedMember::kFile, 21, false}}, "zip");
    // The zip's lsarProperties has no XADIsEncrypted, and its absence must read as false.
    EXPECT_FALSE(control.encrypted_headers());
  }
}

// Covers the two ways lsar finishes a listing without a sound archive behind it: an error number
// beside the members it found, and no format at all.
TEST(LsarListing, ErrorsAndFilesThatAreNoArchive) {
  archive::LsarListing cut = read(kZooCut, 5);
  EXPECT_TRUE(cut.complete());
  EXPECT_EQ(cut.format(), "Zoo");
  EXPECT_EQ(cut.error(), 2);
  // The member listed before the error is kept, so a caller must look at error() as well as at the
  // members.
  EXPECT_EQ(cut.members().size(), 1u);
  archive::LsarListing text = read(kText, 5);
  EXPECT_TRUE(text.complete());
  EXPECT_EQ(text.format(), "");
  EXPECT_EQ(text.error(), 0);
  EXPECT_TRUE(text.members().empty());
}

// An lsar that crashed part-way (exit 139) leaves the top object open,
// wherever it stopped; and what follows a password prompt is no JSON.
TEST(LsarListing, AListingCutShortIsNotComplete) {
  // The text ends in a closing brace and a newline, so a cut at size() - 1 would keep the brace
  // and be complete; the bound stops just before that. Steps of 37 bytes make the cuts fall at
  // varied places, in keys, values and blanks. The cut at 0 is a listing of which nothing came.
  for (size_t cut = 0; cut + 1 < kKinds.size(); cut += 37) {
    archive::LsarListing l = read(kKinds.substr(0, cut), 64);
    EXPECT_FALSE(l.complete()) << "cut after " << cut;
    // A prefix of good JSON is unfinished, not wrong, so only complete() may tell of the cut.
    EXPECT_FALSE(l.malformed()) << "cut after " << cut;
  }
  // The prompt begins with a T where a member or the array's end is due. No JSON value starts so
  // (true is in small letters), which makes this malformed and not just unfinished.
  archive::LsarListing asked = read(
      "{\n  \"lsarFormatVersion\": 2,\n  \"lsarContents\": [\nThis archive requires a password to "
      "unpack. Use the -p option to provide one.\n", 9);
  EXPECT_FALSE(asked.complete());
  EXPECT_TRUE(asked.malformed());
}

// Goes over each limit of feed() in turn and checks that the matching flag is the one raised.
TEST(LsarListing, Bounds) {
  // The tar has six members and the limit is 2: the third one raises too_many(), and the two
  // before it stay readable.
  archive::LsarListing two = read(kKinds, 100, 2);
  EXPECT_TRUE(two.too_many());
  EXPECT_EQ(two.members().size(), 2u);
  // The name of 70000 bytes passes the 64 KiB (65536) limit, but no piece is longer than 4096. The
  // limit must therefore hold for the token gathered over many calls, not for one piece.
  std::string long_name = "{\"lsarContents\": [{\"XADFileName\": \"" + std::string(70000, 'A') + "\"}]}";
  EXPECT_TRUE(read(long_name, 4096).too_long());
  // The 40 arrays stand inside the top object, the contents array and a member, 43 levels in all
  // against a limit of 32. All brackets are closed in order, so the depth alone is what makes it
  // malformed.
  std::string deep = "{\"lsarContents\": [{\"x\": " + std::string(40, '[') + std::string(40, ']') + "}]}";
  EXPECT_TRUE(read(deep, 4096).malformed());
  // A name kept for messages is cut at 200 bytes; escapes become bytes,
  // UTF-8 above 7Fh.
  archive::LsarListing names = read(
      "{\"lsarContents\": [{\"XADFileName\": \"" + std::string(300, 'B') + "\"}, "
      "{\"XADFileName\": \"\\u00e9t\\u00e9\\ud83d\\ude00\\n\"}]}", 4096);
  ASSERT_EQ(names.members().size(), 2u);
  // 300 bytes came in, far below the token limit, so the name is shortened and the listing goes on
  // to the next member.
  EXPECT_EQ(names.members()[0].path, std::string(200, 'B'));
  // 00E9h becomes C3 A9. The surrogates D83Dh and DE00h make one character: 10000h + (3Dh << 10) +
  // 200h = 1F600h, which is F0 9F 98 80 in UTF-8. The escaped n becomes a real line feed.
  EXPECT_EQ(names.members()[1].path, "\xc3\xa9t\xc3\xa9\xf0\x9f\x98\x80\n");
}

// lsar writes the mode as a decimal number, and its top four bits give the kind: 33188 is 81A4h,
// where 8000h means a plain file; 41471 is A1FFh, where A000h means a link. These members have no
// XADIsLink or XADIsDirectory, so the mode decides alone.
TEST(LsarListing, KindsFromAUnixMode) {
  struct Case { const char* mode; ListedMember::Kind kind; } cases[] = {
      {"33188", ListedMember::kFile},   // 0100644
      {"420", ListedMember::kFile},     // 0644, no type bits
      {"16877", ListedMember::kFolder}, // 0040755
      {"41471", ListedMember::kLink},   // 0120777
      {"8630", ListedMember::kOther},   // 0020666, a character device
      {"4516", ListedMember::kOther},   // 0010644, a fifo
  };
  for (const Case& c : cases) {
    // In pieces of 3 bytes the digits come in separate calls, so a number may end only at the byte
    // after it, here the brace, and not where a piece ends.
    archive::LsarListing l = read(std::string("{\"lsarContents\": [{\"XADPosixPermissions\": ") + c.mode + "}]}", 3);
    ASSERT_EQ(l.members().size(), 1u) << c.mode;
    EXPECT_EQ(l.members()[0].kind, c.kind) << c.mode;
  }
}

// --- lsar -t

archive::LsarTest test_of(const std::string& text, size_t piece) {
  // The result of feed() is not looked at, since each text here is far below the line limit.
  // finish() has to come last: an output that stops inside a line, such as "FILE_ID.DIZ... ", has
  // its last member counted only there.
  archive::LsarTest t;
  for (size_t at = 0; at < text.size(); at += piece) t.feed(std::string_view(text).substr(at, piece));
  t.finish();
  return t;
}

TEST(LsarTest, ResultsAndTheCount) {
  // `ok` and `failed` come from the member lines, `counted` from comparing them with lsar's last
  // line. "2 passed" after a single OK line thus gives ok 1 and counted false. `other` is for a
  // line like "Archive parsing failed!", which adds nothing to `failed`.
  struct Case {
    const char* what;
    std::string out;
    uint64_t ok, failed;
    bool counted, other;
    // The whole line, not just the result. An empty result after "... " is a failure too, and the
    // line is kept with its trailing space.
    std::string first_failure;
  } cases[] = {
      {"all passed", "good.zoo: Zoo\nA.TXT... OK.\nB.TXT... OK.\n2 passed, 0 failed.\n", 2, 0, true, false, ""},
      {"RUUD.RAR", "RUUD.RAR: RAR\nREADME.TXT... OK.\nRUUD.TXT... OK.\nCP.EXE... OK.\nDB.EXE... OK.\n"
                   "FF.EXE... OK.\nLS.EXE... OK.\nMV.EXE... OK.\nRM.EXE... Unpacking failed!\n"
                   "TOUCH.EXE... Unsupported!\n7 passed, 2 failed.\n",
       7, 2, true, false, "RM.EXE... Unpacking failed!"},
      {"a cut zoo", "of/zoo-cut.zoo: Zoo\nA.TXT... Checksum failed!\nArchive parsing failed! (Attempted "
                    "to read more data than was available.)\n0 passed, 1 failed.\n",
       0, 1, true, true, "A.TXT... Checksum failed!"},
      // lsar crashed (exit 139) in the middle of a member's line.
      {"tnport03.zip", "tnport03.zip: Zip\nTNPORT.EXE... OK.\nTNPORT.TXT... OK.\nFILE_ID.DIZ... ", 2, 1, false,
       false, "FILE_ID.DIZ... "},
      {"a password wanted", "s/enc.7z: 7-Zip\nA.TXT... \n", 0, 1, false, false, "A.TXT... "},
      {"no archive", "ma/text.txt: Couldn't recognize the archive format.\n", 0, 0, false, false, ""},
      {"a count that disagrees", "x: Zip\nA... OK.\n2 passed, 0 failed.\n", 1, 0, false, false, ""},
      {"a name with dots", "x: Zip\nWHAT... NOW... OK.\r\n1 passed, 0 failed.\r\n", 1, 0, true, false, ""},
  };
  for (const Case& c : cases) {
    // One byte at a time splits each line, and the CR from its LF; 1000 bytes hold the whole
    // output, so one call must take several lines.
    for (size_t piece : {size_t{1}, size_t{1000}}) {
      archive::LsarTest t = test_of(c.out, piece);
      EXPECT_EQ(t.ok(), c.ok) << c.what;
      EXPECT_EQ(t.failed(), c.failed) << c.what;
      EXPECT_EQ(t.counted(), c.counted) << c.what;
      EXPECT_EQ(t.other_failure(), c.other) << c.what;
      EXPECT_EQ(t.first_failure(), c.first_failure) << c.what;
    }
  }
}

}  // namespace
