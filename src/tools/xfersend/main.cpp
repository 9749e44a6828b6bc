// xfersend SERVER PORT COUNT SLEEP ID SIZE FULLNAME: sends the file FULLNAME to a manager's file
// server; "./SendChkFile<ID>" is left when all of it went.
#include "common/StdDescriptors.h"
#include "tools/shared/XferSession.h"
#include "tools/xfersend/XferSend.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  fgXferSignalSetup("xfersend");
  return fgXferSendRun(".", argc, argv);
}
