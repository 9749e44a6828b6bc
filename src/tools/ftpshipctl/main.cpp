// ftpshipctl: starts and kills the FTP sender from its folder.
//   ftpshipctl -start <ftpinfo.conf> | -kill
#include "common/StdDescriptors.h"
#include "tools/ftpshipctl/FtpshipCtl.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  return fgServiceCtlMain(g_stFtpshipCtlProfile, argc, argv);
}
