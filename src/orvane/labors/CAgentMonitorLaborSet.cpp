// CAgentMonitorLabor: the SETs that change a module agent's entry, the pair that starts or
// stops a module agent, the start and stop commands and the reload of the agent list.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "common/LoopWake.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/OrvaneConf.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CAgentMonitorLabor.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kSource[] = "CAgentMonitorLaborSet.cpp";

// The settings file as the configuration script sees it from the master's bin folder.
const char kMasterConf[] = "../conf/MasterAgent.conf";
// Looks at the settings file, one second apart, while the script is awaited.
constexpr int kConfLooks = 31;
constexpr long kSecondUs = 1000000;
// The wait before a start command is handed over.
constexpr long kStartWaitUs = 3000000;
// The run words of the pair, as MODULE%d_AGENT_AUTO_RUN takes them.
const char* const kRunWords[] = {"TRUE", "TRUE_NO", "FALSE"};

// Items .3 to .7: their names in the log texts.
const char* const kTextNames[] = {"version", "home path", "start command", "stop command", "binary type"};

// The field of a module-agent record that item .3 to .7 sets, and its size.
char* TextField(ST_MODULEAGENT_LNKLST_* r, int item, size_t* size) {
  switch (item) {
    case 3:
      *size = sizeof(r->m_strVerSion);
      return r->m_strVerSion;
    case 4:
      *size = sizeof(r->m_strHomePath);
      return r->m_strHomePath;
    case 5:
      *size = sizeof(r->m_strStartCmd);
      return r->m_strStartCmd;
    case 6:
      *size = sizeof(r->m_strStopCmd);
      return r->m_strStopCmd;
    default:
      *size = sizeof(r->m_strBinType);
      return r->m_strBinType;
  }
}

// The decimal number at the start of text (after blanks and a sign) as an agent id; 0 for
// none or one outside 1 to 127, which no message header can carry.
int AgentIdOf(const char* text) {
  const long n = std::strtol(text, nullptr, 10);
  return n >= 1 && n <= 127 ? static_cast<int>(n) : 0;
}

int TypeNo(char type) { return static_cast<unsigned char>(type); }

}  // namespace

int CAgentMonitorLabor::fRefreshAgentList(char agentId, int* slot) {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf == nullptr) return 0;
  conf->fReFresh();
  m_pclAgentList->fFreeAll();
  const int wanted = static_cast<signed char>(agentId);
  char key[64];
  for (int n = 1; n <= D_TABLE_SLOTS; ++n) {
    std::snprintf(key, sizeof(key), "MODULE%d_AGENT_ID", n);
    const char* idText = conf->fGetOpt(key);
    if (idText == nullptr) continue;
    const int id = AgentIdOf(idText);
    if (id == 0) {
      AML_LOGE("MODULE%d_AGENT_ID[%s] out of range (1-127) : slot skipped", n, idText);
      continue;
    }
    ST_MODULEAGENT_LNKLST_ r{};
    r.m_nIndex = n;
    r.m_chAgentID = static_cast<char>(id);
    struct Field {
      const char* suffix;
      char* text;
      size_t size;
    };
    const Field fields[] = {{"VERSION", r.m_strVerSion, sizeof(r.m_strVerSion)},
                            {"HOME_PATH", r.m_strHomePath, sizeof(r.m_strHomePath)},
                            {"START_CMD", r.m_strStartCmd, sizeof(r.m_strStartCmd)},
                            {"STOP_CMD", r.m_strStopCmd, sizeof(r.m_strStopCmd)},
                            {"BIN_TYPE", r.m_strBinType, sizeof(r.m_strBinType)}};
    for (const Field& f : fields) {
      std::snprintf(key, sizeof(key), "MODULE%d_AGENT_%s", n, f.suffix);
      const char* value = conf->fGetOpt(key);
      std::snprintf(f.text, f.size, "%s", value != nullptr ? value : "");
    }
    std::snprintf(key, sizeof(key), "MODULE%d_AGENT_AUTO_RUN", n);
    const char* autoRun = conf->fGetOpt(key);
    const bool on = autoRun != nullptr && std::strcmp(autoRun, "TRUE") == 0;
    const bool onFirst = autoRun != nullptr && std::strcmp(autoRun, "TRUE_NO") == 0;
    r.m_chAutoRun = on ? 1 : (onFirst ? 2 : 0);
    m_pclAgentList->fAddNode(&r);
    if (wanted >= 1 && wanted == id && slot != nullptr) *slot = n;
  }
  if (slot == nullptr) return 0;
  for (const ST_MODULEAGENT_LNKLST_* r = m_pclAgentList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    if (r->m_nIndex == *slot) return r->m_chAutoRun;
  }
  return 0;
}

// Hands the start (start true) or stop command of every agent of the list with that id to
// the command scheduler; the number handed over.
static int fgQueueAgentCommands(CAgentMonitorLabor* labor, char agentId, bool start) {
  const char* what = start ? "start" : "stop";
  char key[64];
  std::snprintf(key, sizeof(key), "%s_%s", labor->fGetCode(), start ? "ModuleAgentStart" : "ModuleAgentStop");
  int queued = 0;
  for (const ST_MODULEAGENT_LNKLST_* r = labor->m_pclAgentList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    if (r->m_chAgentID != agentId) continue;
    const int id = static_cast<signed char>(r->m_chAgentID);
    const char* command = start ? r->m_strStartCmd : r->m_strStopCmd;
    if (command[0] == '\0' || std::strcmp(command, "NULL") == 0) {
      AML_LOGE("Module agent(agent id : %d) %s(command:NULL) failed", id, what);
      continue;
    }
    // The configured command is the operator's (or a manager's) own shell line: it runs as set.
    if (g_pfnCmdSave != nullptr) g_pfnCmdSave(key, command);
    ++queued;
    AML_LOGN("Module agent(agent id : %d) %s(command:%s) success", id, what, command);
  }
  return queued;
}

int CAgentMonitorLabor::fModuleAgentAutoStart(char agentId) {
  fgUSleep(kStartWaitUs);
  return fModuleAgentQueueStart(agentId);
}

int CAgentMonitorLabor::fModuleAgentQueueStart(char agentId) { return fgQueueAgentCommands(this, agentId, true); }

int CAgentMonitorLabor::fModuleAgentAutoStop(char agentId) { return fgQueueAgentCommands(this, agentId, false); }

void CAgentMonitorLabor::fRunPair(Pending* pending) {
  static const char kFunc[] = "fRunPair";
  ORV_DEBUG_STEP(5550, kSource, kFunc);
  const char agentId = pending->id;
  const int id = static_cast<signed char>(agentId);
  const std::string run = pending->run;
  pending->id = 0;
  pending->run[0] = '\0';
  int slot = 0;
  fRefreshAgentList(agentId, &slot);
  if (slot == 0) {
    AML_LOGE("%s labor SET : module agent id[%d] is not in MasterAgent.conf : nothing started or stopped", fGetCode(),
             id);
    return;
  }
  bool known = false;
  for (const char* w : kRunWords) known = known || run == w;
  if (!known) {
    AML_LOGE("%s labor SET : module agent run status[%s] is not TRUE, TRUE_NO or FALSE : nothing started or stopped",
             fGetCode(), run.c_str());
    return;
  }
  // The timed runner runs no shell: the script and its two arguments go as separate words,
  // the setting being one of three fixed words.
  char command[256];
  std::snprintf(command, sizeof(command),
                "../../utils/ETC/Runto 60 ./shell/LINUX/Confset.sh MODULE%d_AGENT_AUTO_RUN=%s %s", slot, run.c_str(),
                kMasterConf);
  const ST_FILE_STAMP before(kMasterConf);
  if (!before.exists) AML_LOGE("MasterAgent.conf file not found");
  char key[64];
  std::snprintf(key, sizeof(key), "%s_Confset_MAAR", fGetCode());
  if (g_pfnCmdSave != nullptr) g_pfnCmdSave(key, command);
  ORV_DEBUG_STEP(5551, kSource, kFunc);
  int looks = 0;
  bool changed = false;
  while (looks < kConfLooks) {
    ++looks;
    if (ST_FILE_STAMP(kMasterConf) != before) {
      changed = true;
      break;
    }
    if (looks < kConfLooks) fgUSleep(kSecondUs);
  }
  if (changed) {
    AML_LOGN("MODULE%d_AGENT_AUTO_RUN=%s : MasterAgent.conf changed (%d looks)", slot, run.c_str(), looks);
  } else {
    AML_LOGE("MODULE%d_AGENT_AUTO_RUN=%s : MasterAgent.conf unchanged after %d looks", slot, run.c_str(), looks);
  }
  ORV_DEBUG_STEP(5552, kSource, kFunc);
  fRefreshAgentList(0, &slot);
  if (run == "FALSE") {
    fModuleAgentAutoStop(agentId);
  } else {
    fModuleAgentAutoStart(agentId);
  }
  g_nModuleAgentSet = 1;
  fgLoopWake();
}

bool CAgentMonitorLabor::fApplyToSlot(int index, int slot, int item, const char* value, char flag) {
  CConfManager* conf = m_pclPropManager->fGetConfManager("MasterAgent.conf");
  char key[64];
  std::snprintf(key, sizeof(key), "MODULE%d_AGENT_ID", slot);
  const char* idText = conf != nullptr ? conf->fGetOpt(key) : nullptr;
  if (idText == nullptr) {
    AML_LOGE("%s labor SET(update action) failed : index[%d], set index[%s, %s] is not found module agent id",
             fGetCode(), index, key, value);
    return false;
  }
  // An id no header can carry names no agent: the lists are left as they are.
  const int id = AgentIdOf(idText);
  CModuleAgentList* lists[] = {m_pclModuleAgentList, m_pclTCPManagerUnit->fGetAgentInfoList()};
  for (CModuleAgentList* list : lists) {
    ST_MODULEAGENT_LNKLST_* r = id != 0 && list != nullptr ? list->fGetNode(static_cast<char>(id)) : nullptr;
    if (r == nullptr) continue;
    if (item == 8) {
      r->m_chAutoRun = flag;
      continue;
    }
    size_t size = 0;
    char* field = TextField(r, item, &size);
    std::snprintf(field, size, "%s", value);
  }
  m_pclTCPManagerUnit->fUpdateAgentSession();
  return true;
}

CAgentMonitorLabor::Taken CAgentMonitorLabor::fSetText(int item, int index, int slot, const char* oid, char type,
                                                       const char* value, int length) {
  const char* code = fGetCode();
  const char* name = kTextNames[item - 3];
  char expected[32];
  std::snprintf(expected, sizeof(expected), "2.2.1.%d.%d", item, slot);
  if (std::strcmp(oid, expected) != 0) {
    if (item == 3) {
      AML_LOGE("%s labor SET failed : index[%d], request set module agent version oid[%s] not equal module agent "
               "version oid[%s] error.",
               code, index, oid, expected);
    } else {
      AML_LOGE("%s labor SET failed : index[%d], request set module agent %s oid index[%s] is not equal module agent "
               "%s oid index[%s] error.",
               code, index, name, oid, name, expected);
    }
    return Taken::kRefused;
  }
  if (type != D_VB_OCTETSTRING) {
    AML_LOGE("%s labor SET failed : index[%d], module agent %s vaule type[D_VB_OCTETSTRING:%d] is error(request value "
             "type[%d])",
             code, index, name, TypeNo(D_VB_OCTETSTRING), TypeNo(type));
    return Taken::kRefused;
  }
  // The text becomes a line of MasterAgent.conf: a line end would add settings to it, a NUL
  // would cut it.
  if (std::strlen(value) != static_cast<size_t>(length) || std::strpbrk(value, "\r\n") != nullptr) {
    AML_LOGE("%s labor SET failed : index[%d], module agent %s oid[%s] value holds a line end or NUL", code, index,
             name, oid);
    return Taken::kRefused;
  }
  if (fUpdateVBList(const_cast<char*>(oid), D_VB_OCTETSTRING, length, const_cast<char*>(value), 3) != 1) {
    AML_LOGE("%s labor SET(update action) failed : index[%d], set oid[%s, %s] is not found", code, index, oid, value);
    return Taken::kRefused;
  }
  return fApplyToSlot(index, slot, item, value, 0) ? Taken::kYes : Taken::kRefused;
}

CAgentMonitorLabor::Taken CAgentMonitorLabor::fSetAutoRun(int index, int slot, const char* oid, char type,
                                                          const char* value) {
  const char* code = fGetCode();
  char expected[32];
  std::snprintf(expected, sizeof(expected), "2.2.1.8.%d", slot);
  if (std::strcmp(oid, expected) != 0) {
    AML_LOGE("%s labor SET failed : index[%d], request set module agent auto run oid index[%s] is not equal module "
             "agent auto run oid index[%s] error.",
             code, index, oid, expected);
    return Taken::kRefused;
  }
  if (type != D_VB_BOOLEAN) {
    AML_LOGE("%s labor SET failed : index[%d], module agent auto run vaule type[D_VB_BOOLEAN:%d] is error(request "
             "value type[%d])",
             code, index, TypeNo(D_VB_BOOLEAN), TypeNo(type));
    return Taken::kRefused;
  }
  // The number taken as one signed byte: anything but 0 is on.
  char flag = static_cast<signed char>(std::strtol(value, nullptr, 10)) != 0 ? 1 : 0;
  if (fUpdateVBList(const_cast<char*>(oid), D_VB_BOOLEAN, 1, &flag, 3) != 1) {
    AML_LOGE("%s labor SET(update action) failed : index[%d], set oid[%s, %d] is not found", code, index, oid, flag);
    return Taken::kRefused;
  }
  return fApplyToSlot(index, slot, 8, value, flag) ? Taken::kYes : Taken::kRefused;
}

CAgentMonitorLabor::Taken CAgentMonitorLabor::fSetOne(CQapData* request, int index, int slot, Pending* pending,
                                                      CQapData* reply) {
  const char* code = fGetCode();
  ST_SET_BINDING vb;
  fgTakeSetBinding(request, index, reply, &vb);
  const char* oid = vb.oid;
  const char type = vb.type;
  const int length = vb.length;
  const char* value = vb.value();

  if (std::strncmp(oid, "2.2.1.", 6) == 0 && oid[6] >= '3' && oid[6] <= '7') {
    return fSetText(oid[6] - '0', index, slot, oid, type, value, length);
  }
  if (std::strncmp(oid, "2.2.1.8", 7) == 0) return fSetAutoRun(index, slot, oid, type, value);
  if (std::strcmp(oid, "2.2.2.1.0") == 0) {
    if (type != D_VB_OCTETSTRING) {
      AML_LOGE("%s labor SET failed : index[%d], module agent id setting type vaule type[D_VB_OCTETSTRING:%d] is "
               "error(request value type[%d])",
               code, index, TypeNo(D_VB_OCTETSTRING), TypeNo(type));
      return Taken::kRefused;
    }
    pending->id = static_cast<char>(AgentIdOf(value));
    if (pending->id == 0) AML_LOGE("%s labor SET : index[%d], module agent id[%.31s] is not 1-127", code, index, value);
    if (pending->id >= 1 && pending->run[0] != '\0') fRunPair(pending);
    return Taken::kYes;
  }
  if (std::strcmp(oid, "2.2.2.2.0") == 0) {
    pending->run[0] = '\0';
    if (type != D_VB_OCTETSTRING) {
      AML_LOGE("%s labor SET failed : index[%d], module agent run status type vaule type[D_VB_OCTETSTRING:%d] is "
               "error(request value type[%d])",
               code, index, TypeNo(D_VB_OCTETSTRING), TypeNo(type));
      return Taken::kRefused;
    }
    const size_t len = std::strlen(value);
    if (len > 0 && len < sizeof(pending->run)) std::memcpy(pending->run, value, len + 1);
    if (pending->id >= 1 && pending->run[0] != '\0') fRunPair(pending);
    return Taken::kYes;
  }
  return Taken::kNotOurs;
}

int CAgentMonitorLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  static const char kFunc[] = "fSetOID";
  ORV_DEBUG_STEP(5540, kSource, kFunc);
  if (request != nullptr && request->getPduType() == D_PDU_RESPONSE) return -1;
  const char* code = fGetCode();
  AML_LOGN("%s labor set-oid start", code);
  if (request == nullptr || count == nullptr || reply == nullptr) {
    AML_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", code,
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (m_pclTCPManagerUnit == nullptr) {
    AML_LOGE("%s labor SET failed : TCPManagerUnit is null", code);
    return -1;
  }
  if (m_pclTCPManagerUnit->fGetAgentInfoList() == nullptr) {
    AML_LOGE("%s labor SET failed : module agent info buffer is null", code);
    return -1;
  }
  if (m_pclPropManager == nullptr || m_pclPropManager->fGetConfManager("MasterAgent.conf") == nullptr) {
    AML_LOGE("%s labor SET failed : index[%d], Master agent conf file buffer is null.", code, pos);
    return -1;
  }
  // The slot every item of the request addresses: the last arc of its first binding.
  char first[256] = {};
  request->get_vb(pos, first, sizeof(first), nullptr, 0);
  const char* dot = std::strrchr(first, '.');
  const int slot = std::atoi(dot != nullptr ? dot + 1 : first);

  Pending pending;
  int taken = 0;
  int result = 1;
  for (int i = pos; i >= 0 && i < request->getVBLength() && i < pos + D_AGENT_SET_MAX; ++i) {
    ORV_DEBUG_STEP(5541, kSource, kFunc);
    const Taken t = fSetOne(request, i, slot, &pending, reply);
    if (t == Taken::kYes) {
      ++taken;
      continue;
    }
    if (t == Taken::kRefused) result = 0;
    break;
  }
  *count = taken;
  AML_LOGN("%s labor set-oid end", code);
  return result;
}
