// pkunzip --self-check: a small zip, unpacked here and by the zip tool.
#include "tools/adapters/unpack/ways.h"

#include "area/faultrecord.h"
#include "tools/adapters/archive/zipwriter.h"

namespace unpack {

using adapters::tool_source;

// A zip of a stored member, which this program unpacks, and a shrunk one,
// which the zip tool does.
std::string probe_zip(const std::string& data) {
  archive::ZipFields stored = archive::stored_fields("sub/probe.txt", data);
  stored.version = 10;
  // Copied after the version is set, so both members share it and every other field except the
  // name, method and packed size set below.
  archive::ZipFields shrink = stored;
  shrink.name = "sub/probe2.txt";
  shrink.method = 1;
  std::string packed = archive::zip_shrunk(data);
  shrink.packed = static_cast<uint32_t>(packed.size());
  return archive::ZipBuilder().member(stored, data).member(shrink, packed).finish();
}

// Runs this program as a child on the probe archive and compares both members, then runs the zip
// tool by itself on the shrunk one. Any failure ends in cannot_work with what the child said.
void self_check(const char* self) {
  Tool t = zip_tool({});
  host::Host& h = host::current();
  std::string me;
  if (h.find_program(self, me)) cannot_work(std::string("cannot find this program (") + self + ")");
  if (host::Error e = h.make_temp_dir("pkunzip-check.", ctx().private_dir))
    cannot_work("cannot make a temporary folder: " + host::describe(e));
  const std::string data = "self-check\r\n";
  std::string archive_path = host::join_path(ctx().private_dir, "probe.zip");
  std::string out = host::join_path(ctx().private_dir, "out");
  if (host::Error e = h.write_new(archive_path, probe_zip(data)))
    cannot_work("cannot write a probe archive: " + host::describe(e));
  // The child's unpack() accepts only a folder that exists and is empty, so it is made here and
  // the archive is kept beside it.
  if (host::Error e = h.make_dir(out)) cannot_work("cannot make a folder: " + host::describe(e));
  std::string said;
  host::Launch c = host::Launch::of_tool(me, {archive_path, out});
  c.err = host::Redirect::pipe([&](std::string_view text) { return keep_some(said, text); });
  host::Outcome o = h.run(c);
  check_stop();
  bool same = o.exited(0);
  // The members are stored under "sub/" but looked for directly in `out`, since unpacking leaves
  // no folders there.
  for (const char* name : {"probe.txt", "probe2.txt"}) {
    host::InputFile got;
    // One byte more than the data, so a file that is too long shows: the data has 12 bytes, and a
    // 13th read back makes the comparison fail.
    std::string back(data.size() + 1, '\0');
    size_t n = 0;
    same = same && got.open(host::join_path(out, name)).ok() &&
           got.read_at(0, back.data(), back.size(), n).ok() && back.substr(0, n) == data;
  }
  if (!same) cannot_work("does not unpack a small zip archive as it should: " + gist(said));
  // The zip tool, which unpacks what this program does not: its shrunk
  // member, to standard output.
  std::string got;
  // The launch is used again with its standard error still going to `said`, which is cleared
  // before the run so that a failure quotes only the zip tool.
  c.program = t.program;
  c.args = t.name == "unzip" ? std::vector<std::string>{"-p", archive_path, "sub/probe2.txt"}
                             : std::vector<std::string>{"x", "-so", "-tzip", "--", archive_path, "sub/probe2.txt"};
  c.out = host::Redirect::pipe([&](std::string_view text) { return keep_some(got, text); });
  said.clear();
  o = h.run(c);
  check_stop();
  // The output must equal the data byte for byte, its CR and LF included, so exit code 0 alone is
  // not enough.
  if (!o.exited(0) || got != data)
    cannot_work(t.name + " " + tool_source(t.name) + " does not unpack a small zip archive as it should: " +
                gist(said));
  finish(kUnpacked);
}

}  // namespace unpack
