// sievelogctl: starts and kills the column logger from its folder.
//   sievelogctl -start <servicelog.conf> | -kill
#include "common/StdDescriptors.h"
#include "tools/sievelogctl/SievelogCtl.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  return fgServiceCtlMain(g_stSievelogCtlProfile, argc, argv);
}
