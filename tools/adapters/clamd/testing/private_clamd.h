// For tests: a clamd of the test's own, started by scripts/clamd-private.sh
// in a scratch folder with the given signatures and stopped at the end.
#pragma once

#include <gtest/gtest.h>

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
      : script_(script) {
    RunOptions o;
    if (tcp) o.env["CLAMD_PRIVATE_TCP"] = "1";
    if (!base.empty()) o.env["CLAMD_PRIVATE_BASE"] = base;
    RunResult r = run("/bin/bash", {script_, "start", dir_ / "clamd", signatures}, o);
    socket_ = r.out.substr(0, r.out.find('\n'));
    if (tcp && r.out.find('\n') != std::string::npos) {
      std::string rest = r.out.substr(r.out.find('\n') + 1);
      tcp_address_ = rest.substr(0, rest.find('\n'));
    }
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
  ~PrivateClamd() { run("/bin/bash", {script_, "stop", dir_ / "clamd"}); }
  PrivateClamd(const PrivateClamd&) = delete;
  PrivateClamd& operator=(const PrivateClamd&) = delete;

  bool ready() const { return ready_; }
  const std::string& why_not() const { return why_not_; }
  const std::string& socket() const { return socket_; }
  const std::string& tcp_address() const { return tcp_address_; }
  // Its configuration file, for FILEAREA_CLAMD_CONF.
  std::string config() const { return dir_ / "clamd/clamd.conf"; }
  // Its signature folder.
  std::string database() const { return dir_ / "clamd/db"; }
  clamd::Connection connection(clamd::Connection::Mode mode) const {
    clamd::Connection c;
    c.socket = socket_;
    c.mode = mode;
    c.reply_timeout_ms = 30000;
    return c;
  }
  // SIGKILL: the daemon gets no chance to tidy up; its socket stays.
  void kill() {
    std::string pid = dir_.read("clamd/clamd.pid");
    pid = pid.substr(0, pid.find('\n'));
    RunResult r = run("/bin/kill", {"-KILL", pid});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

 private:
  std::string script_;
  Scratch dir_;
  std::string socket_;
  std::string tcp_address_;
  bool ready_ = false;
  std::string why_not_;
};

}  // namespace testing_support
