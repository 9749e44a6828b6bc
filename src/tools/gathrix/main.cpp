// gathrix <option> <gather type>: gathers one kind of host inventory (1 CPU, 2 disk,
// 3 interface, 4 HBA; gather type 1 names, 2 all, 3 name check) into its table file(s) under
// ../aproc/shell, run from the monitoring agent's bin folder. Without both arguments it prints
// the usage. Exits 0, or 1 when the logger cannot be set up or the program crashed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/CVellLog.h"
#include "common/StdDescriptors.h"
#include "tools/gathrix/Gathrix.h"
#include "tools/gathrix/InvInterface.h"

namespace {
void Usage() {
  std::fprintf(stderr,
               "Usage: ./gathrix [option select][gather type]\n"
               "option: 1-[cpu]\n"
               "      : 2-[disk]\n"
               "      : 3-[interface]\n"
               "      : 4-[hba]\n"
               "gather: 1-[name inv gather]\n"
               "      : 2-[all inv gather]\n"
               "      : 3-[name check gather]\n");
}

// A decimal number argument; false when the text is not one.
bool Number(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -1000000 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  gathrix::g_nIncludeNetInterfaceCnt = 0;
  int option = 0;
  int type = 0;
  if (argc < 3) {
    Usage();
    return 0;
  }
  if (!Number(argv[1], &option) || !Number(argv[2], &type)) {
    std::fprintf(stderr, "gathrix: the option and the gather type are decimal numbers\n");
    Usage();
    return 0;
  }
  const char* module = gathrix::fgKindName(option);
  gathrix::fgSignal_Setup();
  gathrix::CGathrix g;
  g.fSetConfManager("../conf/TAVAgent.conf");
  if (g.fMakeVellLog(g.fGetConfManager(), module) != 0) {
    std::fprintf(stderr, "fMakeVellLog failed\n");
    return 1;
  }
  g_pclVellLog->fLogWrite(2, __LINE__, "main.cpp", ("Gathrix start [" + std::string(module) + "]").c_str());
  g.fStartInvGather(option, type);
  gathrix::fgSignalLogPending();
  g_pclVellLog->fLogWrite(2, __LINE__, "main.cpp", ("Gathrix end [" + std::string(module) + "]").c_str());
  std::fflush(stdout);
  delete g_pclVellLog;
  g_pclVellLog = nullptr;
  return 0;
}
