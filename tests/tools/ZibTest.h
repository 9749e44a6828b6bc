// Helpers of the status sender tests: a utils folder with zib_status.d, its settings text and
// the packets a manager's listener records.
#pragma once

#include <cstdint>
#include <string>

#include "support/TempDir.h"

namespace zibtest {

// The utils folder of a test with zib_status.d, its log folder and the settings text.
struct Utils {
  explicit Utils(const std::string& conf) {
    tmp.write("zib_status.d/log/.keep", "");
    if (!conf.empty()) tmp.write("zib_status.d/zib_status.conf", conf);
    base = tmp.path() + "/";
  }
  std::string log() const { return FolderText(tmp.file("zib_status.d/log")); }
  TempDir tmp;
  std::string base;
};

// The settings of a manager on 127.0.0.1.
inline std::string Conf(const char* protocol, int port, const char* id) {
  return std::string("PROTOCOL=") + protocol + "\nIP=127.0.0.1\nPORT=" + std::to_string(port) + "\nAGENT_ID=" + id + "\n";
}

// The packet bytes as the listener records them.
inline std::string PacketHex(const std::string& data, uint32_t when) {
  static const char d[] = "0123456789abcdef";
  std::string raw = "XQ";
  raw += '\x04';
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (uint32_t v : {n, when}) {
    for (int shift = 24; shift >= 0; shift -= 8) raw += static_cast<char>((v >> shift) & 0xff);
  }
  raw += '\0';
  raw += data;
  std::string hex;
  for (unsigned char c : raw) {
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  return hex;
}

}  // namespace zibtest
