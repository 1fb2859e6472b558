/*
 * Holds one process-wide identity and tidy callback, set by start, which name the messages and
 * clean up before finish or cannot_work ends the process.
 */
#include "tools/adapters/adapter.h"

#include <cstdio>
#include <cstdlib>

#include "area/faultrecord.h"
#include "host/host.h"

namespace adapter {
namespace {

command::Identity g_who{"adapter", command::Kind::kAdapter};
void (*g_tidy)(int) = nullptr;

}  // namespace

void start(const command::Identity& who, void (*tidy)(int code)) {
  g_who = who;
  g_tidy = tidy;
}

void say(std::string_view text) { command::say(g_who, text); }

void finish(int code) {
  // Runs ahead of both endings; the callback must not call finish itself, which would call it
  // again.
  if (g_tidy) g_tidy(code);
  if (int sig = host::stop_signal()) host::end_by_signal(sig);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void cannot_work(std::string_view text) {
  say(text);
  faultrecord::leave(g_who.name, text);
  finish(command::kCannotWork);
}

}  // namespace adapter
