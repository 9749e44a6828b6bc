// CScriptDistributeLabor: the SET that writes nothing, the known identifiers, the home path and
// the script writer.
#include "orvane/labors/CScriptDistributeLabor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "labors/jobs/CmdJobRun.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char* const kItems[] = {"2.11.1.0", "2.11.2.0", "2.11.3.0"};

// The real move: the source stays open while it is renamed or copied.
int MoveFile(const char* from, const char* to) {
  const int in = ::open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (in < 0) return 0;
  const int moved = ::fstat(in, &st) == 0 ? fgMoveWhole(in, st.st_mode, from, to, ".sdl") : 0;
  ::close(in);
  return moved;
}

}  // namespace

CScriptDistributeLabor::CScriptDistributeLabor() : m_fnMove(MoveFile) {
  fSetCode("2.11");
  m_nGatherType = 1;
  m_nFirstStartFlag = 0;
}

int CScriptDistributeLabor::fSetOID(CQapData* request, int, int*, CQapData*) {
  if (request != nullptr && request->getPduType() == D_PDU_RESPONSE) return -1;
  SDL_LOGN("%s labor set-oid start", fGetCode());
  SDL_LOGN("Script Write start");
  return 1;
}

int CScriptDistributeLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  for (const char* item : kItems) {
    if (std::strncmp(oid, item, std::strlen(item)) == 0) return 0;
  }
  return -1;
}

int CScriptDistributeLabor::fINVGatherStart(CQapData*) {
  if (m_nFirstStartFlag != 0) return 1;
  m_nFirstStartFlag = 1;
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf == nullptr) {
    SDL_LOGE("%s labor Get Path Failed.. : MasterAgent.conf is not found", fGetCode());
    return 1;
  }
  conf->fReFresh();
  const char* home = conf->fGetOpt("MASTER_AGENT_HOME_PATH");
  if (home == nullptr) {
    SDL_LOGE("%s Get Path Failed. <MASTER_AGENT_HOME_PATH>value not found", fGetCode());
    return 1;
  }
  std::snprintf(m_strAgentPath, sizeof(m_strAgentPath), "%.511s", home);
  return 1;
}

int CScriptDistributeLabor::fTAVGatherStart(CQapData*) { return 1; }

int CScriptDistributeLabor::fWriteScript(const char* directory, const char* name, const char* text) {
  struct stat st;
  if (directory == nullptr || ::stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return 7;
  if (name == nullptr || text == nullptr) return 3;
  // A name with a directory part would write and move files elsewhere than the two folders.
  const std::string base = name;
  if (base.empty() || base.find('/') != std::string::npos || base == "." || base == "..") return 3;
  const std::string temp = std::string(m_strAgentPath) + base;
  const char* step = "open";
  const size_t len = std::strlen(text);
  if (cmdjob::fgWriteScript(temp.c_str(), text, static_cast<int>(len), &step) != 1) return 3;
  const std::string target = std::string(directory) + "/" + base;
  if (m_fnMove(temp.c_str(), target.c_str()) != 1) {
    // A target left from before is not this text: the move failed.
    ::unlink(temp.c_str());
    return 6;
  }
  if (::stat(target.c_str(), &st) != 0) return 6;
  if (static_cast<size_t>(st.st_size) < len) return 5;
  return 1;
}
