// A stand-in for the two test tools, for the tests of the audit, where
// several batches run at once. It acts by the name it is started under:
//
//   pkunzip ARCHIVE FOLDER  refuses (exit code 126, as a tool that cannot
//                           work) a FOLDER that is not empty, as another
//                           batch's upload would leave it; else waits
//                           TOOL_MS milliseconds, copies ARCHIVE into
//                           FOLDER, appends "FOLDER FROM TO" (microseconds
//                           of the system clock) to the file WORKLOG names,
//                           and ends with exit code 1 when the archive's
//                           name holds BAD (a damaged upload)
//   scan FOLDER             exit code 1 when a file in FOLDER has a name
//                           that holds VIR (a virus found)
//   NAME --self-check       exit code 0
//
// Standard C++ only, so that it builds for every host.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

bool holds(const fs::path& p, const char* word) {
  return upper(p.filename().string()).find(word) != std::string::npos;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = upper(fs::path(argv[0]).stem().string());
  if (argc == 2 && std::string(argv[1]) == "--self-check") return 0;
  std::error_code ec;
  if (tool == "PKUNZIP" && argc == 3) {
    const fs::path archive = argv[1], folder = argv[2];
    if (!fs::is_empty(folder, ec) || ec) {
      std::fprintf(stderr, "pkunzip: the work folder %s is not empty\n", argv[2]);
      return 126;
    }
    long long from = now_us();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(env("TOOL_MS").c_str())));
    fs::copy_file(archive, folder / archive.filename(), fs::copy_options::overwrite_existing, ec);
    if (!env("WORKLOG").empty())
      std::ofstream(env("WORKLOG"), std::ios::app)
          << fs::weakly_canonical(folder).string() << " " << from << " " << now_us() << "\n";
    return ec || holds(archive, "BAD") ? 1 : 0;
  }
  if (tool == "SCAN" && argc == 2) {
    for (const auto& e : fs::directory_iterator(argv[1], ec))
      if (holds(e.path(), "VIR")) return 1;
    return ec ? 2 : 0;
  }
  std::fprintf(stderr, "usage: pkunzip ARCHIVE FOLDER | scan FOLDER\n");
  return 2;
}
