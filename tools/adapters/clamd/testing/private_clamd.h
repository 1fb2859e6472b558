// For tests: a clamd of the test's own, started by scripts/clamd-private.sh
// in a scratch folder with the given signatures and stopped at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "host/testing/testing.h"
#include "tools/adapters/clamd/clamd.h"

namespace testing_support {

class PrivateClamd {
 public:
  // `tcp`: it listens on a TCP port of 127.0.0.1 too (tcp_address()).
  // `base`: its configuration is that file with the daemon's socket,
  // folders, user and log made private, each set once.
  PrivateClamd(const std::string& script, const std::string& signatures, bool tcp = false,
               const std::string& base = "")
      : script_(script), home_(dir_.path() / "clamd") {
#ifdef _WIN32
    // A Unix socket's path holds at most 107 bytes, fewer than Wine's
    // temporary folder takes: the daemon's own folder is in /tmp.
    std::random_device random;
    home_ = std::filesystem::path("Z:/tmp") / ("filearea-clamd-" + std::to_string(random()) + std::to_string(random()));
    tcp = true;  // Windows has no Unix domain sockets: scan.exe reaches clamd over TCP
#endif
    RunOptions o;
    if (tcp) o.env["CLAMD_PRIVATE_TCP"] = "1";
    if (!base.empty()) o.env["CLAMD_PRIVATE_BASE"] = base;
    RunResult r = run_linux("/bin/bash", {script_, "start", home_.string(), signatures}, o);
    socket_ = r.out.substr(0, r.out.find('\n'));
    if (tcp && r.out.find('\n') != std::string::npos) {
      std::string rest = r.out.substr(r.out.find('\n') + 1);
      tcp_address_ = rest.substr(0, rest.find('\n'));
    }
#ifdef _WIN32
    socket_ = tcp_address_;
#endif
    if (r.exit_code != 0) {
      why_not_ = "clamd-private.sh start: " + r.err;
      return;
    }
    clamd::Connection c = connection(clamd::Connection::Mode::kDescriptor);
    for (int i = 0; i < 600 && !clamd::reachable(c); ++i) pause_us(100000);
    ready_ = clamd::reachable(c, &why_not_);
    if (ready_ && tcp) {
      c.socket = tcp_address_;
      ready_ = clamd::reachable(c, &why_not_);
    }
  }
  ~PrivateClamd() {
    run_linux("/bin/bash", {script_, "stop", home_.string()});
#ifdef _WIN32
    run_linux("/bin/rm", {"-rf", home_.string()});
#endif
  }
  PrivateClamd(const PrivateClamd&) = delete;
  PrivateClamd& operator=(const PrivateClamd&) = delete;

  bool ready() const { return ready_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& socket() const { return socket_; }
  const std::string& tcp_address() const { return tcp_address_; }
  // Its configuration file, for FILEAREA_CLAMD_CONF.
  std::string config() const { return (home_ / "clamd.conf").string(); }
  // Its signature folder.
  std::string database() const { return (home_ / "db").string(); }
  clamd::Connection connection(clamd::Connection::Mode mode) const {
    clamd::Connection c;
    c.socket = socket_;
    c.mode = mode;
    c.reply_timeout_ms = 30000;
    return c;
  }
  // Ends the daemon as its service would be stopped: its socket goes.
  void stop() { run_linux("/bin/bash", {script_, "stop", home_.string()}); }
  // SIGKILL: the daemon gets no chance to tidy up; its socket stays.
  void kill() {
    std::string pid = read_file(home_ / "clamd.pid");
    pid = pid.substr(0, pid.find('\n'));
    RunResult r = run_linux("/bin/kill", {"-KILL", pid});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

 private:
  std::string script_;
  Scratch dir_;
  std::filesystem::path home_;  // the daemon's folder
  std::string socket_;
  std::string tcp_address_;
  bool ready_ = false;
  std::string why_not_;
};

}  // namespace testing_support
