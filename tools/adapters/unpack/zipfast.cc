// The fast path of a zip: the structure read here (zipreader.h), its
// members unpacked here or handed to one tool.
#include "tools/adapters/unpack/ways.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/block.h"
#include "tools/adapters/archive/inflate.h"
#include "tools/adapters/archive/signatures.h"
#include "tools/adapters/archive/zipwriter.h"

namespace unpack {

using archive::FormatRow;
using archive::shown;
using adapters::tool_source;

// A member unpacked here, straight into DIR; false when it is left to a
// tool's judgement (archive::tool_judges), its file removed again.
bool write_member(Source& src, const archive::ZipMember& m, const std::string& name) {
  std::string path = host::join_path(ctx().work, name);
  NewFile out(path);
  ctx().written.push_back({name, m.size, m.name});
  // Its first and last bytes as they go by, and a program's archives
  // looked for in them, to tell whether it is an archive without reading
  // it again.
  std::string head, tail;
  std::optional<archive::StubFinder> finder;
  archive::UnpackResult r = archive::unpack_member(src.reader(), m, [&](const char* d, size_t n) {
    check_stop();
    if (past_deadline()) reject_late();
    std::string_view block(d, n);
    bool first = head.empty();
    if (head.size() < 512) head.append(block.substr(0, 512 - head.size()));
    if (first && archive::is_program(head)) finder.emplace(kProgramScan, 64);
    if (finder) finder->feed(block);
    if (n >= archive::kZipTail) tail.assign(block.substr(n - archive::kZipTail));
    else tail.erase(0, tail.size() + n > archive::kZipTail ? tail.size() + n - archive::kZipTail : 0).append(block);
    return out.write(d, n);
  });
  if (r.end == archive::UnpackResult::kReadError) src.read_failed();
  if (r.end == archive::UnpackResult::kWriteError) out.failed();
  out.close();
  if (r.end == archive::UnpackResult::kDamaged && archive::tool_judges(m.method)) {
    if (host::Error e = host::current().remove_file(path))
      cannot_work("cannot remove " + path + ": " + host::describe(e));
    ctx().written.pop_back();
    return false;
  }
  if (r.end == archive::UnpackResult::kDamaged) throw NoVerdict{"its member " + shown(m.name) + " " + r.why};
  bool program_with_archive = false;
  if (finder) {
    finder->finish();
    program_with_archive = !finder->found().empty() || archive::has_zip_end_within(tail);
  }
  ctx().written.back().may_be_archive =
      m.size > 0 && (finder ? program_with_archive || may_be_archive("", m.name) : may_be_archive(head, m.name));
  return true;
}

// The members that a tool unpacks, handed to it as an archive of just
// them that this program writes: plain files named M1, M2..., their
// packed bytes as they are, sizes in their headers. The tool checks their
// CRCs; what it writes must be those files with their sizes.
void unpack_by_tool(Source& src, const std::vector<Queued>& queue, const Tool& t) {
  std::string folder = new_run_folder();
  std::string zip_path = host::join_path(folder, "members.zip"), out = host::join_path(folder, "out");
  uint64_t bytes = 0;
  {
    NewFile z(zip_path);
    std::string directory;
    uint64_t at = 0;
    std::vector<char> buf(base::kBlock);
    for (size_t i = 0; i < queue.size(); ++i) {
      const archive::ZipMember& m = *queue[i].m;
      if (m.packed >= 0xFFFFFFFF || m.size >= 0xFFFFFFFF || at >= 0xFFFFFFFF - m.packed - 64)
        throw NoVerdict{"its member " + shown(m.name) + " is packed with " +
                        archive::zip_method_name(m.method) + " and is too large to hand to " + t.name + " alone"};
      archive::ZipFields h;
      h.name = std::string(1, 'M') + std::to_string(i + 1);
      h.version = m.version_needed;
      h.flags = m.flags & 0x0006u;
      h.method = m.method;
      h.crc = m.crc;
      h.packed = static_cast<uint32_t>(m.packed);
      h.size = static_cast<uint32_t>(m.size);
      std::string local = archive::zip_local_header(h);
      z.write(local);
      for (uint64_t done = 0; done < m.packed;) {
        check_stop();
        size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), m.packed - done));
        size_t got = 0;
        if (src.reader()(m.data_at + done, buf.data(), n, got) != 0) src.read_failed();
        if (got != n) throw NoVerdict{"its member " + shown(m.name) + " is cut short"};
        if (!z.write(buf.data(), n)) z.failed();
        done += n;
      }
      directory += archive::zip_directory_entry(h, static_cast<uint32_t>(at));
      at += local.size() + m.packed;
      bytes += m.size;
    }
    z.write(directory);
    // More members than the end record counts: zip64 end records count them.
    bool zip64 = queue.size() > 0xFFFF;
    if (zip64) z.write(archive::zip64_end_records(queue.size(), directory.size(), at, at + directory.size()));
    z.write(archive::zip_end_record(zip64 ? 0xFFFF : static_cast<uint16_t>(queue.size()),
                                    static_cast<uint32_t>(directory.size()), static_cast<uint32_t>(at)));
    z.close();
  }
  if (host::Error e = host::current().make_dir(out))
    cannot_work("cannot make a folder in the temporary folder: " + host::describe(e));
  // unzip names on standard output each member it wrote, after the word
  // of how ("  inflating: OUT/M1", " extracting: OUT/M2", "unshrinking:",
  // "exploding:", "bunzipping:"...); all it writes there are the names of
  // this archive, which are this program's. (unzip.exe writes OUT with
  // forward slashes: C:/Temp/.../out/M1.)
  std::vector<bool> told(queue.size() + 1, false);
  auto forward = [](std::string_view p) {
    std::string f(p);
    std::replace(f.begin(), f.end(), '\\', '/');
    return f;
  };
  const std::string out_slashed = forward(out) + "/M";
  Lines unzip_lines([&](std::string_view l) {
    for (size_t at = 0; (at = l.find("ing: ", at)) != std::string_view::npos; at += 5) {
      std::string_view path = l.substr(at + 5);
      if (path.size() <= out_slashed.size() || forward(path.substr(0, out_slashed.size())) != out_slashed)
        continue;
      std::string_view digits = path.substr(out_slashed.size());
      digits = digits.substr(0, digits.find(' '));
      uint64_t n = 0;
      if (!digits.empty() && digits.size() <= 9 && digits[0] != '0' && adapters::tool_count(digits, n) &&
          n >= 1 && n <= queue.size())
        told[n] = true;
    }
  });
  SevenEnd seven;
  std::vector<std::string> args =
      t.name == "unzip"
          ? std::vector<std::string>{"-o", zip_path, "-d", out}
          : std::vector<std::string>{"x", "-y", "-bd", "-bsp0", "-mmt1", kNoPassword, "-tzip",
                                     "-o" + out, "--", zip_path};
  Lines& lines = t.name == "unzip" ? unzip_lines : seven.lines;
  Run r = run_tool(t, args, out, queue.size(), bytes, [&](std::string_view d) { return lines.feed(d); });
  lines.finish();
  if (!r.ok()) {
    // Its messages name the members M1, M2...: say which they are.
    std::string note;
    for (size_t i = 0; i < queue.size() && note.size() < 400; ++i)
      if (r.said.find(std::string(1, 'M') + std::to_string(i + 1)) != std::string::npos)
        note += " (M" + std::to_string(i + 1) + " is " + shown(queue[i].m->name) + ")";
    tool_failed(t, r, out, bytes + queue.size() * 4096, note);
  }
  uint64_t folders = 0;
  std::vector<Unpacked> files = collect(t, out, folders);
  uint64_t written_bytes = 0;
  for (const Unpacked& u : files) written_bytes += u.size;
  if (t.name == "unzip" && std::find(told.begin() + 1, told.end(), false) != told.end())
    did_not_finish(t, r, "naming every member it wrote");
  if (t.name == "7zz" && !seven.ok()) did_not_finish(t, r, "its \"Everything is Ok\"");
  if (t.name == "7zz" && !seven.agrees(files.size(), written_bytes))
    cannot_work("7zz wrote other files than it says it did while it tested " + ctx().subject);
  bool right = folders == 0 && files.size() == queue.size();
  for (size_t i = 0; right && i < files.size(); ++i) {
    size_t n = std::strtoul(files[i].relative.c_str() + 1, nullptr, 10);
    right = files[i].relative == std::string(1, 'M') + std::to_string(n) && n >= 1 && n <= queue.size() &&
            files[i].size == queue[n - 1].m->size;
  }
  if (!right)
    throw NoVerdict{t.name + " wrote other files than the members it was given"};
  for (const Unpacked& u : files) {
    size_t n = std::strtoul(u.relative.c_str() + 1, nullptr, 10);
    move_in(u, queue[n - 1].name, queue[n - 1].m->name);
  }
  host::current().remove_tree(folder);
}

Tool zip_tool(const std::vector<Queued>& queue) {
  const archive::ZipMember* needs_7zz = nullptr;
  for (const Queued& q : queue)
    if (!archive::zip_method(q.m->method)->unzip && !needs_7zz) needs_7zz = q.m;
  std::string seven = find_tool("7zz");
  if (needs_7zz) {
    if (seven.empty())
      untested("zip", "7zip", "its member " + shown(needs_7zz->name) + " is packed with " +
               archive::zip_method_name(needs_7zz->method) + ", which only 7zz " + tool_source("7zz") +
               " unpacks here, and 7zz is not installed");
    return {seven, "7zz"};
  }
  if (std::string unzip = find_tool("unzip"); !unzip.empty()) return {unzip, "unzip"};
  // Every method unzip knows, 7zz knows too (7-Zip is what a Windows
  // machine has more often).
  if (!seven.empty()) return {seven, "7zz"};
  cannot_work(no_zip_tool());
}

bool unpack_zip(Source& src, const std::string& own_name) {
  archive::ZipArchive zip;
  archive::ZipResult r = archive::read_zip(src.reader(), src.size(), ctx().members_left, zip);
  if (r.verdict == archive::ZipResult::kReadError) src.read_failed();
  if (r.verdict == archive::ZipResult::kTooMany) reject_members();
  if (r.verdict == archive::ZipResult::kRejected) {
    if (r.final) reject(r.why);
    throw NoVerdict{"this program's reader: " + r.why};
  }
  uint64_t program = zip.spanned_marker ? 0 : zip.start;
  if (program > 0) {
    std::string front = src.bytes(0, static_cast<size_t>(std::min<uint64_t>(program, 512)));
    if (const FormatRow* row = archive::sniff(front, "", program))
      throw NoVerdict{std::string("it holds a ") + row->name + " archive in front of its members"};
  }
  bool encrypted = false;
  for (const archive::ZipMember& m : zip.members) {
    encrypted = encrypted || m.encrypted;
    if (m.folder && m.packed == 0) continue;
    const archive::ZipMethodRow* row = archive::zip_method(m.method);
    if (!row || (!row->here && !row->unzip && !row->seven))
      untested("zip", "", "its member " + shown(m.name) + " is packed with " +
               archive::zip_method_name(m.method) + " (method " + std::to_string(m.method) +
               "), which neither unzip " + tool_source("unzip") + " nor 7zz " + tool_source("7zz") +
               " unpacks");
    if (m.folder && !row->here) throw NoVerdict{"its folder " + shown(m.name) + " holds packed data"};
  }
  charge(zip.members.size(), zip.declared_bytes + program);

  // (An archive kept whole for its encrypted members holds its program.)
  if (program > 0 && !encrypted) copy_into(src, program, own_name, "the program in front of its members", true);
  std::vector<Queued> queue;
  for (const archive::ZipMember& m : zip.members) {
    check_stop();
    bool here = archive::unpacks_here(m.method);
    if (m.folder) {
      // Nothing is written; its packed bytes must unpack to nothing.
      if (m.packed > 0) {
        archive::UnpackResult u = archive::unpack_member(src.reader(), m, [](const char*, size_t) { return true; });
        if (u.end == archive::UnpackResult::kReadError) src.read_failed();
        if (u.end != archive::UnpackResult::kDone) throw NoVerdict{"its folder " + shown(m.name) + " " + u.why};
      }
      continue;
    }
    // An encrypted member is written by no tool without its password: the
    // archive that holds it is kept whole, for the scanner.
    if (m.encrypted) continue;
    std::string name = take_name(safe_name(m.name));
    if (!here || !write_member(src, m, name)) queue.push_back({&m, name});
  }
  if (!queue.empty()) unpack_by_tool(src, queue, zip_tool(queue));
  return encrypted;
}

}  // namespace unpack
