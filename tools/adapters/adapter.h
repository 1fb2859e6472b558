// What the two tool adapters share besides the command skeleton
// (command/command.h): how they end. Each way out tidies what the adapter
// made (its temporary folders, what a rejected upload left), then ends by
// the stop signal that came, if one did, else with the exit code; "I cannot
// work here" (126) is also left in the fault record (area/faultrecord.h),
// since another command processor would take 126 for a failed test.
#pragma once

#include <string_view>

#include "command/command.h"

namespace adapter {

// The adapter this process runs: its name, and what every way out must
// tidy first (given the exit code).
void start(const command::Identity& who, void (*tidy)(int code));

// A message on standard error, "NAME: TEXT".
void say(std::string_view text);

[[noreturn]] void finish(int code);

// The message, the fault record, and exit code 126.
[[noreturn]] void cannot_work(std::string_view text);

}  // namespace adapter
