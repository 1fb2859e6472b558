// The main of every unit test. A failure of the runtime inside a test would
// otherwise end the whole test program through the ending step, with exit
// code 0 and the test half-done; here it throws instead, so that the test
// fails with the failure named and the other tests still run.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "host/testing/testing.h"

#include "runtime/runtime.h"

namespace {

void throw_failure(int failure) {
  throw std::runtime_error("the runtime failed: " + std::to_string(failure) + " " +
                           std::string(rt::failure_text(failure)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == testing_support::kOnConsole)
    return testing_support::on_console_main(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == testing_support::kRunOnConsole)
    return testing_support::run_on_console_main(argc, argv);
  rt::set_failure_hook(throw_failure);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
