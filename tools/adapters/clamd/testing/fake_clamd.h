// For tests: a stand-in clamd on a socket of its own that answers what no
// daemon should, and the configuration of a daemon fit to scan uploads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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

// Serves several connections at once, as a daemon with threads does, and
// answers them in another order than they came. Each request is read whole
// (its command up to the NUL; then INSTREAM's chunks up to the empty one,
// or FILDES's byte that carries the descriptor) and held, until `together`
// requests are held or none more comes for `idle_ms`; then the held ones are
// answered last first, each with `answer(file's bytes, its number in the
// order of arrival)` (the bytes are empty for FILDES), and closed. PING and
// VERSION are answered at once, as clamd answers them when it has no
// database of ClamAV's own.
class GatheringFakeClamd {
 public:
  using Answer = std::function<std::string(const std::string& bytes, int nth)>;
  GatheringFakeClamd(const std::string& socket, size_t together, Answer answer, int idle_ms = 2000)
      : answer_(std::move(answer)) {
    EXPECT_EQ(listener_.listen(socket), host::Code::kOk);
    thread_ = std::thread([this, together, idle_ms] { serve(together, idle_ms); });
  }
  ~GatheringFakeClamd() {
    stop_ = true;
    thread_.join();
  }
  GatheringFakeClamd(const GatheringFakeClamd&) = delete;
  GatheringFakeClamd& operator=(const GatheringFakeClamd&) = delete;

  // How many scan requests came, and the most that were held at once.
  int scans() const { return scans_; }
  int most_held() const { return most_held_; }

 private:
  struct Held {
    std::unique_ptr<host::DaemonSocket> connection;
    std::string reply;
  };

  static bool read_exact(host::DaemonSocket& c, size_t n, std::string& out) {
    char buf[4096];
    while (n > 0) {
      size_t got = 0;
      if (c.receive(buf, std::min(sizeof buf, n), got, 2000) || got == 0) return false;
      out.append(buf, got);
      n -= got;
    }
    return true;
  }

  void answer_all(std::vector<Held>& held) {
    for (auto it = held.rbegin(); it != held.rend(); ++it) it->connection->send(it->reply, 2000);
    held.clear();
  }

  void serve(size_t together, int idle_ms) {
    std::vector<Held> held;
    auto last = std::chrono::steady_clock::now();
    while (!stop_) {
      auto c = std::make_unique<host::DaemonSocket>();
      if (listener_.accept(*c, 50)) {
        if (!held.empty() && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(idle_ms))
          answer_all(held);
        continue;
      }
      std::string command;
      while (command.empty() || command.back() != '\0')
        if (!read_exact(*c, 1, command)) break;
      if (command == std::string("zPING\0", 6)) {
        c->send(std::string("PONG\0", 5), 2000);
        continue;
      }
      if (command == std::string("zVERSION\0", 9)) {
        c->send(std::string("ClamAV 1.4.6\0", 13), 2000);
        continue;
      }
      std::string bytes, ignored;
      if (command == std::string("zFILDES\0", 8)) {
        read_exact(*c, 1, ignored);
      } else if (command == std::string("zINSTREAM\0", 10)) {
        for (;;) {
          std::string length;
          if (!read_exact(*c, 4, length)) break;
          size_t n = 0;
          for (char ch : length) n = n << 8 | static_cast<unsigned char>(ch);
          if (n == 0 || !read_exact(*c, n, bytes)) break;
        }
      }
      held.push_back({std::move(c), answer_(bytes, scans_++)});
      most_held_ = std::max<int>(most_held_, static_cast<int>(held.size()));
      last = std::chrono::steady_clock::now();
      if (held.size() >= together) answer_all(held);
    }
    answer_all(held);
  }

  host::LocalListener listener_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> scans_{0}, most_held_{0};
  std::thread thread_;
};

}  // namespace testing_support
