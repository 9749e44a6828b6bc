// vmnicinfo: the hypervisor's physical network adapters ("vmnic" names) of an ifconfig-style
// listing, one "name,address,MTU,speed" line each.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// The speed in kb/s of a speed text's first line: its leading number x 1000 with "Mb",
// x 1000000 with "Gb", else 0 (saturating at the int limit).
int fgVmNicSpeed(const char* line);

// Walks a listing line by line and prints each adapter once its block is complete. One thread.
class CVmNicInfo {
 public:
  // speedOf gives an adapter's speed in kb/s from its name.
  explicit CVmNicInfo(std::function<int(const char*)> speedOf) : m_speedOf(std::move(speedOf)) {}

  // Takes one line of the listing (or one piece of at most 255 characters of a longer line),
  // appending an adapter line to *out when this line completes its block: a "vmnic" line
  // starts an adapter (name and "HWaddr" address), the first "MTU:" line after it sets the
  // MTU, the next line reads the speed and the one after prints it.
  void fLine(const char* line, std::string* out);

  // Reads the listing file in pieces of at most 255 characters into *out.
  void fListing(FILE* listing, std::string* out);

 private:
  std::function<int(const char*)> m_speedOf;
  char m_strName[16] = {};
  char m_strAddr[32] = {};
  char m_strMtu[16] = {};
  int m_nSpeed = 0;
  int m_nState = 0;  // bit 1 name and address, bit 2 MTU, 7 speed read
};

// The speed of an adapter as the program reads it: the speed script for the adapter into the
// speed file under the timed runner, then the file's first line (0 when it is missing).
int fgVmNicSpeedRead(const char* name);

// The program: lists the adapters of the listing script's output on standard output, or
// "file not found" without a listing. Returns 0.
int fgVmNicInfoMain();
