// Helpers of the protection and message tests: the test's own key constant, hex texts, and
// running the outside tools that cross-check the codec.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "messaging/crypt/CPacketKey.h"

namespace orvtest {

// The constant these tests share with the outside tools; it exists only in the tests.
inline const unsigned char* TestKeyConst() {
  static const unsigned char k[8] = {0x3A, 0x91, 0x5C, 0x07, 0xE2, 0x48, 0xBD, 0x16};
  return k;
}
inline const char* TestKeyConstHex() { return "3a915c07e248bd16"; }

// Installs the test constant for the life of the object, and drops it afterwards.
class ScopedTestKey {
 public:
  ScopedTestKey() { fgPacketKeySet(TestKeyConst()); }
  ~ScopedTestKey() { fgPacketKeyClear(); }
};

inline std::string Hex(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline std::string Unhex(const std::string& h) {
  std::string s;
  for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

// Runs a fixed command line of the test (its own temporary paths only); the exit status.
inline int RunCommand(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Deterministic bytes that do not compress (a linear congruential sequence).
inline std::string NoiseBytes(size_t n, unsigned int seed = 12345) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 23);
  }
  return s;
}

}  // namespace orvtest
