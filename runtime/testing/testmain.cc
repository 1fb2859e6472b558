// The main of every unit test. A failure of the runtime inside a test would
// otherwise end the whole test program through the ending step, with exit
// code 0 and the test half-done; here it throws instead, so that the test
// fails with the failure named and the other tests still run.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/runtime.h"

namespace {

void throw_failure(int failure) {
  throw std::runtime_error("the runtime failed: " + std::to_string(failure) + " " +
                           std::string(rt::failure_text(failure)));
}

}  // namespace

int main(int argc, char** argv) {
  rt::set_failure_hook(throw_failure);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
