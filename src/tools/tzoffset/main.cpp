// tzoffset: prints the host's standard offset from GMT as "GMT+hh:mm" and a newline; exits 1.
#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/tzoffset/TzOffset.h"

int main() {
  fgKeepStdDescriptors();
  char text[32];
  if (fgTzOffset(text, sizeof(text)) == 1) std::printf("%s\n", text);
  return 1;
}
