// The manager table of ManagerInfo.conf and the module-agent table of MasterAgent.conf:
// reloads into the top unit's lists and write-backs into the files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneConf.h"
#include "unit/UnitLog.h"

namespace {

// Key names of one slot.
struct SlotKey {
  char text[64];
  SlotKey(const char* prefix, int slot, const char* suffix) {
    std::snprintf(text, sizeof(text), "%s%d%s", prefix, slot, suffix);
  }
};

const char* kManagerSuffix[] = {"_KEY", "_IP", "_PORT", "_AGENT_IP", "_CONNECT_TYPE", "_EVENT_FLAG", "_ID"};

const char* fOpt(CConfManager* conf, const char* prefix, int slot, const char* suffix) {
  return conf->fGetOpt(SlotKey(prefix, slot, suffix).text);
}

// Replaces the slot's value, or adds the key when the file does not hold it. 1 when that
// changed the file's content, else 0: a value that stays the same leaves it alone, and so
// does, with keepAbsent, a value that an absent key reads as anyway ("" or "0").
int fSetOpt(CConfManager* conf, const char* prefix, int slot, const char* suffix, const char* value,
            bool keepAbsent = false) {
  const SlotKey key(prefix, slot, suffix);
  const char* text = value != nullptr ? value : "";
  const char* now = conf->fGetOpt(key.text);
  if (now != nullptr && std::strcmp(now, text) == 0) return 0;
  if (now == nullptr && keepAbsent && (text[0] == '\0' || std::strcmp(text, "0") == 0)) return 0;
  if (conf->fUpdateOpt(key.text, text) == 0) conf->fAddOpt(key.text, text);
  return 1;
}

int fSetOpt(CConfManager* conf, const char* prefix, int slot, const char* suffix, int value, bool keepAbsent = false) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  return fSetOpt(conf, prefix, slot, suffix, text, keepAbsent);
}

void fCopy(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src != nullptr ? src : ""); }

// The six keys of a manager slot beside its key, from the record; 1 when one of them changed.
// An existing slot (keepAbsent) gains no key for a value its absence gives already.
int fWriteManagerSlot(CConfManager* conf, int slot, const ST_TCPSESSION_LNKLST_& r, bool keepAbsent) {
  int changed = 0;
  changed |= fSetOpt(conf, "MANAGER", slot, "_IP", r.m_strManagerIP, keepAbsent);
  changed |= fSetOpt(conf, "MANAGER", slot, "_PORT", r.m_nManagerPort, keepAbsent);
  changed |= fSetOpt(conf, "MANAGER", slot, "_AGENT_IP", r.m_strAgentIP, keepAbsent);
  changed |= fSetOpt(conf, "MANAGER", slot, "_CONNECT_TYPE", r.m_nConnectType, keepAbsent);
  changed |= fSetOpt(conf, "MANAGER", slot, "_EVENT_FLAG", r.m_nEventFlag, keepAbsent);
  changed |= fSetOpt(conf, "MANAGER", slot, "_ID", static_cast<int>(static_cast<signed char>(r.m_chRemoteProcessID)),
                     keepAbsent);
  return changed;
}

// The first slot whose MANAGER%d_KEY equals key, or 0.
int fKeySlot(CConfManager* conf, const char* key) {
  for (int slot = 1; key != nullptr && slot <= D_TABLE_SLOTS; ++slot) {
    const char* text = fOpt(conf, "MANAGER", slot, "_KEY");
    if (text != nullptr && std::strcmp(text, key) == 0) return slot;
  }
  return 0;
}

const char* fOrNull(const char* text, const char* empty) { return text[0] != '\0' ? text : empty; }

// The six keys of a module-agent slot beside its id, from the record.
void fWriteAgentSlot(CConfManager* conf, int slot, const ST_MODULEAGENT_LNKLST_& r) {
  fSetOpt(conf, "MODULE", slot, "_AGENT_VERSION", fOrNull(r.m_strVerSion, "NULL"));
  fSetOpt(conf, "MODULE", slot, "_AGENT_HOME_PATH", fOrNull(r.m_strHomePath, "NULL"));
  fSetOpt(conf, "MODULE", slot, "_AGENT_START_CMD", fOrNull(r.m_strStartCmd, "NULL"));
  fSetOpt(conf, "MODULE", slot, "_AGENT_STOP_CMD", fOrNull(r.m_strStopCmd, "NULL"));
  fSetOpt(conf, "MODULE", slot, "_AGENT_BIN_TYPE", fOrNull(r.m_strBinType, "MODDEF"));
  fSetOpt(conf, "MODULE", slot, "_AGENT_AUTO_RUN",
          r.m_chAutoRun == 1 ? "TRUE" : (r.m_chAutoRun == 2 ? "TRUE_NO" : "FALSE"));
}

// The agent id of a slot when it fits a message header (1 to 127), else 0 with a log line.
int fAgentId(const char* text, int slot) {
  const int id = fgConfNumber(text);
  if (id >= 1 && id <= 127) return id;
  ORV_UNI_LOGE("MODULE%d_AGENT_ID %d out of range (1-127) : slot skipped", slot, id);
  return 0;
}

}  // namespace

int CDUnitManagerUnit::fRefreshManagerList() {
  CConfManager* conf = fConf("ManagerInfo.conf");
  if (conf == nullptr) return 0;
  conf->fReFresh();
  m_pclManagerList->fFreeAll();
  for (int slot = 1; slot <= D_TABLE_SLOTS; ++slot) {
    const char* key = fOpt(conf, "MANAGER", slot, "_KEY");
    if (key == nullptr) continue;
    ST_TCPSESSION_LNKLST_ r{};
    r.m_nIndex = slot;
    r.m_pstrManagerKey = ::strdup(key);
    fCopy(r.m_strManagerIP, sizeof(r.m_strManagerIP), fOpt(conf, "MANAGER", slot, "_IP"));
    r.m_nManagerPort = fgConfNumber(fOpt(conf, "MANAGER", slot, "_PORT"));
    fCopy(r.m_strAgentIP, sizeof(r.m_strAgentIP), fOpt(conf, "MANAGER", slot, "_AGENT_IP"));
    r.m_nConnectType = fgConfNumber(fOpt(conf, "MANAGER", slot, "_CONNECT_TYPE"));
    r.m_nEventFlag = fgConfNumber(fOpt(conf, "MANAGER", slot, "_EVENT_FLAG"));
    r.m_chRemoteProcessID = static_cast<char>(fgConfNumber(fOpt(conf, "MANAGER", slot, "_ID")));
    if (r.m_pstrManagerKey == nullptr || m_pclManagerList->fAddNode(&r) != 1) std::free(r.m_pstrManagerKey);
  }
  return D_TABLE_SLOTS;
}

int CDUnitManagerUnit::fRefreshAgentList() {
  CConfManager* conf = fConf("MasterAgent.conf");
  if (conf == nullptr) return 0;
  conf->fReFresh();
  m_pclAgentList->fFreeAll();
  ORV_UNI_LOGE("RefreshAgentList agent list clear.");
  int added = 0;
  for (int slot = 1; slot <= D_TABLE_SLOTS; ++slot) {
    const char* idText = fOpt(conf, "MODULE", slot, "_AGENT_ID");
    if (idText == nullptr) continue;
    const int id = fAgentId(idText, slot);
    if (id == 0) continue;
    ST_MODULEAGENT_LNKLST_ r{};
    r.m_nIndex = slot;
    r.m_chAgentID = static_cast<char>(id);
    fCopy(r.m_strVerSion, sizeof(r.m_strVerSion), fOpt(conf, "MODULE", slot, "_AGENT_VERSION"));
    fCopy(r.m_strHomePath, sizeof(r.m_strHomePath), fOpt(conf, "MODULE", slot, "_AGENT_HOME_PATH"));
    fCopy(r.m_strStartCmd, sizeof(r.m_strStartCmd), fOpt(conf, "MODULE", slot, "_AGENT_START_CMD"));
    fCopy(r.m_strStopCmd, sizeof(r.m_strStopCmd), fOpt(conf, "MODULE", slot, "_AGENT_STOP_CMD"));
    fCopy(r.m_strBinType, sizeof(r.m_strBinType), fOpt(conf, "MODULE", slot, "_AGENT_BIN_TYPE"));
    const char* autoRun = fOpt(conf, "MODULE", slot, "_AGENT_AUTO_RUN");
    r.m_chAutoRun = autoRun == nullptr ? 0 : (std::strcmp(autoRun, "TRUE") == 0 ? 1 : (std::strcmp(autoRun, "TRUE_NO") == 0 ? 2 : 0));
    ++added;
    ORV_UNI_LOGE("RefreshAgentList agent list add(%d) : Index-no[%d], AgentID[%d], AgentVersion[%s].", added, slot, id,
                 r.m_strVerSion);
    m_pclAgentList->fAddNode(&r);
  }
  return D_TABLE_SLOTS;
}

// 1 when a record of the manager list holds that slot number.
int CDUnitManagerUnit::fSlotTaken(int slot) {
  for (const ST_TCPSESSION_LNKLST_* r = m_pclManagerList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    if (r->m_nIndex == slot) return 1;
  }
  return 0;
}

void CDUnitManagerUnit::fForgetManagerKey(const char* key) {
  if (key != nullptr) m_vForgottenManagerKeys.emplace_back(key);
}

int CDUnitManagerUnit::fCommitManagerList() {
  CConfManager* conf = fConf("ManagerInfo.conf");
  if (conf == nullptr) {
    m_vForgottenManagerKeys.clear();
    return 0;
  }
  conf->fReFresh();
  auto forgotten = [this](const char* key) {
    for (const std::string& k : m_vForgottenManagerKeys) {
      if (k == key) return true;
    }
    return false;
  };
  int count = 0;
  int changed = 0;
  for (int slot = 1; slot <= D_TABLE_SLOTS; ++slot) {
    const char* key = fOpt(conf, "MANAGER", slot, "_KEY");
    if (key == nullptr) continue;
    ++count;
    const ST_TCPSESSION_LNKLST_* r = m_pclManagerList->fGetNode(const_cast<char*>(key));
    if (r != nullptr) {
      changed |= fWriteManagerSlot(conf, slot, *r, true);
    } else if (forgotten(key) || fSlotTaken(slot)) {
      // A manager removed by request leaves the file; a slot whose manager changed its key is
      // removed whole (the new key is added below).
      for (const char* suffix : kManagerSuffix) conf->fDeleteOpt(SlotKey("MANAGER", slot, suffix).text);
      changed = 1;
    }
    // Any other manager without a record keeps its slot: sessions come and go, and only a
    // request removes a manager from the file.
  }
  m_vForgottenManagerKeys.clear();
  for (const ST_TCPSESSION_LNKLST_* r = m_pclManagerList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    if (fOpt(conf, "MANAGER", r->m_nIndex, "_KEY") != nullptr) continue;
    // A manager whose key already stands in another slot was written there; a second slot
    // with the same key would load as two managers.
    if (fKeySlot(conf, r->m_pstrManagerKey) != 0) continue;
    ++count;
    fSetOpt(conf, "MANAGER", r->m_nIndex, "_KEY", r->m_pstrManagerKey != nullptr ? r->m_pstrManagerKey : "");
    fWriteManagerSlot(conf, r->m_nIndex, *r, false);
    changed = 1;
  }
  // Nothing changed: the file (and its backup) stays as it is, byte for byte.
  if (changed != 0 && conf->fFileWrite() != 1) ORV_UNI_LOGE("ManagerInfo.conf write failed");
  return count;
}

int CDUnitManagerUnit::fCommitAgentList() {
  CConfManager* conf = fConf("MasterAgent.conf");
  if (conf == nullptr) return 0;
  conf->fReFresh();
  int count = 0;
  for (int slot = 1; slot <= D_TABLE_SLOTS; ++slot) {
    const char* idText = fOpt(conf, "MODULE", slot, "_AGENT_ID");
    if (idText == nullptr) continue;
    ++count;
    // A slot whose id does not fit a header stays as the file has it.
    const int id = fAgentId(idText, slot);
    if (id == 0) continue;
    const ST_MODULEAGENT_LNKLST_* r = m_pclAgentList->fGetNode(static_cast<char>(id));
    if (r != nullptr) fWriteAgentSlot(conf, slot, *r);
  }
  for (const ST_MODULEAGENT_LNKLST_* r = m_pclAgentList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    if (fOpt(conf, "MODULE", r->m_nIndex, "_AGENT_ID") != nullptr) continue;
    ++count;
    fSetOpt(conf, "MODULE", r->m_nIndex, "_AGENT_ID", static_cast<int>(static_cast<signed char>(r->m_chAgentID)));
    fWriteAgentSlot(conf, r->m_nIndex, *r);
  }
  if (conf->fFileWrite() != 1) ORV_UNI_LOGE("MasterAgent.conf write failed");
  return count;
}
