// For tests: a stand-in clamd on a socket of its own that answers what no
// daemon should, and the configuration of a daemon fit to scan uploads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/socket.h"
#include "host/testing/testing.h"

namespace testing_support {

// The settings a clamd needs before scan hands it uploads (the unpack
// bounds at their defaults).
inline const std::string kFitClamdConfig =
    "AlertExceedsMax yes\nAlertEncrypted yes\nMaxFileSize 2047M\nMaxScanSize 4000M\n"
    "MaxFiles 100000\nMaxScanTime 600000\n";

// Serves one connection after another on a thread until it is destroyed.
// A PING is answered as clamd answers it; any other request is read (its
// first `take` bytes, or what comes before the client waits), then given
// the next of `replies` (the last one again once they run out), and the
// connection is closed, or held open for `hold_ms` first.
class FakeClamd {
 public:
  FakeClamd(const std::string& socket, std::vector<std::string> replies, size_t take,
            int hold_ms = 0)
      : replies_(std::move(replies)) {
    EXPECT_EQ(listener_.listen(socket), host::Code::kOk);
    thread_ = std::thread([this, take, hold_ms] { serve(take, hold_ms); });
  }
  ~FakeClamd() {
    stop_ = true;
    thread_.join();
  }
  FakeClamd(const FakeClamd&) = delete;
  FakeClamd& operator=(const FakeClamd&) = delete;

  // How many requests other than PING came.
  int scans() const { return scans_; }

 private:
  void serve(size_t take, int hold_ms) {
    while (!stop_) {
      host::DaemonSocket c;
      if (listener_.accept(c, 100)) continue;
      std::string got;
      char buf[4096];
      const std::string ping("zPING\0", 6);
      while (got.size() < take && got != ping) {
        size_t n = 0;
        if (c.receive(buf, std::min(sizeof buf, take - got.size()), n, 2000) || n == 0) break;
        got.append(buf, n);
      }
      if (got == ping) {
        c.send(std::string("PONG\0", 5), 2000);
        continue;
      }
      size_t at = static_cast<size_t>(scans_++);
      c.send(replies_.empty() ? "" : replies_[std::min(at, replies_.size() - 1)], 2000);
      for (int waited = 0; waited < hold_ms && !stop_; waited += 10) pause_us(10000);
    }
  }

  host::LocalListener listener_;
  std::vector<std::string> replies_;
  std::atomic<bool> stop_{false};
  std::atomic<int> scans_{0};
  std::thread thread_;
};

}  // namespace testing_support
