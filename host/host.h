// The host layer: everything the suite does to the machine it runs on goes
// through the one interface below, host::Host, which is its parts by
// concern:
//
//   files.h    files, their names and folder trees
//   process.h  programs run, found along PATH, the environment, stops
//   console.h  the terminal and the command line
//   socket.h   connections to a daemon
//
// Every call that can fail returns a host::Error (error.h). The programs
// see DOS file paths; the host maps them (names.h). One implementation per
// host: what all hosts share is in host/*.cc, and the system calls of
// each host are in its own folder (posix/, win32/), which those files take
// in. Tests put a double in the real host's place (testing/testing.h) to
// make any call fail.
#pragma once

#include "host/console.h"
#include "host/error.h"
#include "host/files.h"
#include "host/names.h"
#include "host/process.h"
#include "host/socket.h"

namespace host {

class Host : public Files, public Processes, public Console, public Sockets {
 public:
  ~Host() override = default;
};

// The process's host. Tests may put a double in its place.
Host& current();
void set_current(Host* h);  // nullptr restores the real one

}  // namespace host
