// xferrecv SERVER PORT COUNT SLEEP ID SIZE TOTAL FULLNAME OVERWRITE: receives one file from a
// manager's file server into FULLNAME; "./RecvChkFile<ID>" is left when it arrived whole.
#include "common/StdDescriptors.h"
#include "tools/shared/XferSession.h"
#include "tools/xferrecv/XferRecv.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  fgXferSignalSetup("xferrecv");
  return fgXferRecvRun(".", argc, argv);
}
