// swfind: prints "TAG|install folder" (or "TAG|NULL") for each account of a known middleware or
// database product in /etc/passwd. Exits 1 after the password file was read, 255 when it cannot
// be opened.
#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/swfind/SwFind.h"

int main() {
  fgKeepStdDescriptors();
  CSwFind find;
  const int rc = find.fRun(stdout);
  std::fflush(stdout);
  return rc == 1 ? 1 : 255;
}
