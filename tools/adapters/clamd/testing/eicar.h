// For tests: the standard antivirus test file (EICAR), which every scanner
// reports. It is put together at run time, so that no test program carries
// the string whole.
#pragma once

#include <string>

namespace testing_support {

inline std::string eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

}  // namespace testing_support
