// CMasterAgentLabor: construction, the inventory and performance gathers from MasterAgent.conf
// and the identifier check.
#include "orvane/labors/CMasterAgentLabor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/MasterLaborLog.h"
#include "unit/CTCPManagerUnit.h"

namespace {

const char kSource[] = "CMasterAgentLabor.cpp";

// The items the labor knows (a GET of one without a value is answered empty); "2.1.14.0" and
// "2.1.15.0" are SET-only and not among them.
const char* const kKnownItems[] = {"2.1.1.0", "2.1.2.0",  "2.1.3.0",  "2.1.4.0",  "2.1.5.0",  "2.1.6.0",
                                   "2.1.7.0", "2.1.8.0",  "2.1.9.0",  "2.1.10.0", "2.1.11.0", "2.1.12.0",
                                   "2.1.13.0", "2.1.16.0"};

// The text in single quotes for a shell line: it stays one word, whatever it holds.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Copies text into field (size bytes), cut to size - 1 characters.
void Keep(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text != nullptr ? text : ""); }

// The value of a "<key>=" line (leading blanks skipped, as the configuration reader skips
// them): the text after the run of "=" that follows the key, without its line end; null for a
// line of another key or without "=".
const char* AssetValue(char* line, const char* key) {
  while (*line == ' ') ++line;
  const size_t n = std::strlen(key);
  if (std::strncmp(line, key, n) != 0 || line[n] != '=') return nullptr;
  char* value = line + n;
  while (*value == '=') ++value;
  value[std::strcspn(value, "\n")] = '\0';
  return value;
}

}  // namespace

CMasterAgentLabor::CMasterAgentLabor() : m_nStartTime(fgClockNow()) {
  fSetCode("2.1");
  m_nGatherType = 1;
  // The removal command is a shell line of the scheduler: the path stays one quoted word.
  char cwd[512];
  const std::string dir = ::getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) + "/../../" : "../../";
  Keep(m_strCmd, sizeof(m_strCmd), (Quoted(dir + "utils/INSTALL/bootregctl") + " -del").c_str());
}

int CMasterAgentLabor::fAddSettings() {
  // In the order the table receives them: the key, the item, and the field that keeps the
  // text (cut to its size) or the number.
  struct Item {
    const char* key;
    const char* oid;
    char* text;
    size_t size;
    int* number;
  };
  const Item items[] = {
      {"MASTER_AGENT_VERSION", "2.1.1.0", m_strOrvaneVersion, sizeof(m_strOrvaneVersion), nullptr},
      {"MASTER_AGENT_LISTEN_PORT", "2.1.5.0", nullptr, 0, &m_nListenPort},
      {"MASTER_AGENT_HOME_PATH", "2.1.2.0", m_strInstallPath, sizeof(m_strInstallPath), nullptr},
      {"MASTER_AGENT_ID", "2.1.3.0", nullptr, 0, &m_nOrvaneID},
      {"MASTER_AGENT_KEY", "2.1.4.0", m_strOrvaneKey, sizeof(m_strOrvaneKey), nullptr},
      {"AUTO_UPGRADE_IP", "2.1.6.0", m_strUpgradeServerIP, sizeof(m_strUpgradeServerIP), nullptr},
      {"AUTO_UPGRADE_PORT", "2.1.7.0", nullptr, 0, &m_nUpgradeServerPort},
      {"MASTER_AGENT_BIN_TYPE", "2.1.8.0", m_strBinType, sizeof(m_strBinType), nullptr},
      {"SERVER_ASSET_ID", "2.1.12.0", m_strAssetId, sizeof(m_strAssetId), nullptr},
      {"SERVER_ASSET_NO", "2.1.13.0", m_strAssetNO, sizeof(m_strAssetNO), nullptr},
  };
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf != nullptr) conf->fReFresh();
  for (const Item& item : items) {
    char* oid = const_cast<char*>(item.oid);
    const char* value = conf != nullptr ? conf->fGetOpt(item.key) : nullptr;
    if (value == nullptr) {
      fAddVBList(oid, D_VB_OCTETSTRING, 0, nullptr, 2);
    } else if (item.number != nullptr) {
      uint32_t n = static_cast<uint32_t>(std::atoi(value));
      *item.number = static_cast<int>(n);
      fAddVBList(oid, D_VB_UNSIGNED32, sizeof(n), &n, 3);
    } else {
      Keep(item.text, item.size, value);
      fAddVBList(oid, D_VB_OCTETSTRING, static_cast<int>(std::strlen(item.text)), item.text, 3);
    }
  }
  if (conf != nullptr && conf->fGetOpt("MASTER_AGENT_HOME_PATH") != nullptr) {
    const std::string path = std::string(m_strInstallPath) + "conf/MasterAgent.conf";
    Keep(m_strMasterConfPath, sizeof(m_strMasterConfPath), path.c_str());
  }
  return conf != nullptr ? 1 : 0;
}

int CMasterAgentLabor::fINVGatherStart(CQapData*) {
  static const char kFunc[] = "fINVGatherStart";
  ORV_DEBUG_STEP(5300, kSource, kFunc);
  MAL_LOGN("%s labor-in inv start", fGetCode());
  m_pclVBList->fFreeAll();
  const int result = fAddSettings();
  ORV_DEBUG_STEP(5301, kSource, kFunc);
  fAddVBList(const_cast<char*>("2.1.11.0"), D_VB_OCTETSTRING, 0, nullptr, 3);
  int64_t start = static_cast<int64_t>(m_nStartTime);
  fAddVBList(const_cast<char*>("2.1.10.0"), D_VB_TIMETICKS, sizeof(start), &start, 3);
  m_chOrvaneAlive = 1;
  char alive = 1;
  fAddVBList(const_cast<char*>("2.1.9.0"), D_VB_BOOLEAN, 1, &alive, 3);
  m_pclVBList->fQSort();
  MAL_LOGN("%s labor-in inv end(%d)", fGetCode(), result);
  return result;
}

int CMasterAgentLabor::fTAVGatherStart(CQapData*) {
  static const char kFunc[] = "fTAVGatherStart";
  ORV_DEBUG_STEP(5310, kSource, kFunc);
  struct stat st;
  if (::stat(m_strMasterConfPath, &st) != 0) {
    MAL_LOGE("MasterAgent stat[%s] fail", m_strMasterConfPath);
    return -1;
  }
  if (m_nFirstFlag == 0) {
    m_tModTime = st.st_mtim.tv_sec;
    m_nModTimeNsec = st.st_mtim.tv_nsec;
    m_nFirstFlag = 1;
    return 1;
  }
  const bool newer = st.st_mtim.tv_sec > m_tModTime ||
                     (st.st_mtim.tv_sec == m_tModTime && st.st_mtim.tv_nsec > m_nModTimeNsec);
  if (!newer) return 1;
  ORV_DEBUG_STEP(5311, kSource, kFunc);
  FILE* fp = std::fopen(m_strMasterConfPath, "re");
  if (fp == nullptr) {
    MAL_LOGE("MasterAgent fopen fail[%s]", m_strMasterConfPath);
    return 1;  // the time stays: the next gather tries again
  }
  char line[512];
  while (std::fgets(line, sizeof(line), fp) != nullptr) {
    const char* value = AssetValue(line, "SERVER_ASSET_ID");
    const bool id = value != nullptr;
    if (!id) value = AssetValue(line, "SERVER_ASSET_NO");
    if (value == nullptr) continue;
    char* field = id ? m_strAssetId : m_strAssetNO;
    Keep(field, sizeof(m_strAssetId), value);
    const char* name = id ? "SERVER_ASSET_ID" : "SERVER_ASSET_NO";
    char* oid = const_cast<char*>(id ? "2.1.12.0" : "2.1.13.0");
    const int updated = fUpdateVBList(oid, D_VB_OCTETSTRING, static_cast<int>(std::strlen(field)), field, 3);
    MAL_LOGN("%s UPDATE [%s]", name, field);
    if (updated != 1) MAL_LOGE("MasterAgent VBUPDATE fail %s[%s]", name, field);
  }
  std::fclose(fp);
  m_tModTime = st.st_mtim.tv_sec;
  m_nModTimeNsec = st.st_mtim.tv_nsec;
  return 1;
}

int CMasterAgentLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  if (std::strcmp(oid, D_AUTH_KEY_OID) == 0) MAL_LOG_ALWAYS(LOG_ERROR, "server availability request oid: %s", oid);
  ST_VB_LNKLST_* found = nullptr;
  if (m_pclVBList->fSearchOIDPosition(oid, &found) >= 0 && found != nullptr) {
    if (rec != nullptr) *rec = found;
    return 1;
  }
  const size_t len = std::strlen(oid);
  for (const char* item : kKnownItems) {
    if (std::strncmp(item, oid, len) == 0) return 0;
  }
  return -1;
}
