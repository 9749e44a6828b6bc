// Confset VARIABLE=VALUE FILE: sets the line "VARIABLE=VALUE" in the text file FILE (every line
// of the variable replaced, keeping its indentation, or the line appended). The file is
// replaced whole under its lock, keeping its mode and owner. Exit status: 0 set, 1 on a wrong
// call or a missing file, 2 when the file could not be rewritten (it stands as it was).
#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/confset/ConfSet.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  if (argc != 3 || fgConfSetFault(argv[1]) != nullptr) {
    std::fprintf(stderr, "error : input argument!!\n");
    std::fprintf(stderr, "Usage : %s <var-string:variable=value> <text file name>\n", argv[0]);
    return 1;
  }
  return fgConfSetFile(argv[1], argv[2], argv[0]);
}
