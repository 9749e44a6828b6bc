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
#include <vector>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "common/DebugDetail.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/MasterLaborCommon.h"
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

// Copies text into field (size bytes), cut to size - 1 characters; the length kept.
size_t Keep(char* field, size_t size, const char* text) {
  const size_t n = text != nullptr ? strnlen(text, size - 1) : 0;
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
  return n;
}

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

const ST_VB_LNKLST_* CMasterAgentLabor::fgItemRecords() {
  // Identifier and sort key of each item, made once: a gather only fills in the values.
  static const std::vector<ST_VB_LNKLST_> records = [] {
    std::vector<ST_VB_LNKLST_> made(kItemCount);
    for (int i = 0; i < kItemCount; ++i) {
      const std::string oid = "2.1." + std::to_string(i + 1) + ".0";
      fMakeRecord(&made[static_cast<size_t>(i)], oid.c_str(), D_VB_OCTETSTRING, 0, nullptr, 2);
    }
    return made;
  }();
  return records.data();
}

int CMasterAgentLabor::fINVGatherStart(CQapData*) {
  static const char kFunc[] = "fINVGatherStart";
  ORV_DEBUG_STEP(5300, kSource, kFunc);
  MAL_LOGN("%s labor-in inv start", fGetCode());
  // The value of each item ("2.1.1.0" to "2.1.13.0"): type, length, bytes, gather flag.
  struct Value {
    char type = D_VB_OCTETSTRING;
    int length = 0;
    const void* bytes = nullptr;
    int flag = 2;
  } values[kItemCount];
  // The items with a settings key: its item number, and the field that keeps the text (cut
  // to its size) or the number.
  struct Setting {
    const char* key;
    int item;
    char* text;
    size_t size;
    int* number;
  };
  const Setting settings[] = {
      {"MASTER_AGENT_VERSION", 1, m_strOrvaneVersion, sizeof(m_strOrvaneVersion), nullptr},
      {"MASTER_AGENT_HOME_PATH", 2, m_strInstallPath, sizeof(m_strInstallPath), nullptr},
      {"MASTER_AGENT_ID", 3, nullptr, 0, &m_nOrvaneID},
      {"MASTER_AGENT_KEY", 4, m_strOrvaneKey, sizeof(m_strOrvaneKey), nullptr},
      {"MASTER_AGENT_LISTEN_PORT", 5, nullptr, 0, &m_nListenPort},
      {"AUTO_UPGRADE_IP", 6, m_strUpgradeServerIP, sizeof(m_strUpgradeServerIP), nullptr},
      {"AUTO_UPGRADE_PORT", 7, nullptr, 0, &m_nUpgradeServerPort},
      {"MASTER_AGENT_BIN_TYPE", 8, m_strBinType, sizeof(m_strBinType), nullptr},
      {"SERVER_ASSET_ID", 12, m_strAssetId, sizeof(m_strAssetId), nullptr},
      {"SERVER_ASSET_NO", 13, m_strAssetNO, sizeof(m_strAssetNO), nullptr},
  };
  uint32_t numbers[kItemCount] = {};
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager("MasterAgent.conf") : nullptr;
  if (conf != nullptr) conf->fReFresh();
  for (const Setting& setting : settings) {
    const char* text = conf != nullptr ? conf->fGetOpt(setting.key) : nullptr;
    if (text == nullptr) continue;
    Value& v = values[setting.item - 1];
    v.flag = 3;
    if (setting.number != nullptr) {
      uint32_t& n = numbers[setting.item - 1];
      n = static_cast<uint32_t>(std::atoi(text));
      *setting.number = static_cast<int>(n);
      v.type = D_VB_UNSIGNED32;
      v.length = sizeof(n);
      v.bytes = &n;
    } else {
      v.length = static_cast<int>(Keep(setting.text, setting.size, text));
      v.bytes = setting.text;
    }
    if (setting.item == 2) {
      // "<home>conf/MasterAgent.conf", cut to the field.
      const size_t home = static_cast<size_t>(v.length);
      std::memcpy(m_strMasterConfPath, m_strInstallPath, home);
      Keep(m_strMasterConfPath + home, sizeof(m_strMasterConfPath) - home, "conf/MasterAgent.conf");
    }
  }
  ORV_DEBUG_STEP(5301, kSource, kFunc);
  m_chOrvaneAlive = 1;
  const char alive = 1;
  const int64_t start = static_cast<int64_t>(m_nStartTime);
  values[8] = {D_VB_BOOLEAN, 1, &alive, 3};
  values[9] = {D_VB_TIMETICKS, sizeof(start), &start, 3};
  values[10] = {D_VB_OCTETSTRING, 0, nullptr, 3};

  // The table holds these thirteen items in identifier order. When it already does, a value
  // that changed is replaced where it stands; otherwise the table is emptied and refilled.
  const ST_VB_LNKLST_* items = fgItemRecords();
  ST_VB_LNKLST_ recs[kItemCount];
  for (int i = 0; i < kItemCount; ++i) {
    ST_VB_LNKLST_& rec = recs[i];
    std::memcpy(&rec, &items[i], sizeof(rec));
    const Value& v = values[i];
    rec.m_chValueType = v.type;
    rec.m_nLength = v.length;
    rec.m_nGtrFlag = v.flag;
    if (v.length >= static_cast<int>(sizeof(rec.m_strValue))) {
      rec.m_pvdValue = const_cast<void*>(v.bytes);  // the table copies it
    } else if (v.length > 0) {
      std::memcpy(rec.m_strValue, v.bytes, static_cast<size_t>(v.length));
    }
  }
  if (fRefreshTable(recs) != 1) {
    m_pclVBList->fFreeAll();
    for (const ST_VB_LNKLST_& rec : recs) m_pclVBList->fAddNode(&rec);
  }
  const int result = conf != nullptr ? 1 : 0;
  MAL_LOGN("%s labor-in inv end(%d)", fGetCode(), result);
  return result;
}

int CMasterAgentLabor::fRefreshTable(const ST_VB_LNKLST_* recs) {
  CVBList::Guard hold(*m_pclVBList);
  if (m_pclVBList->fGetNodeCnt() != kItemCount) return 0;
  m_pclVBList->fMoveFirst();
  int i = 0;
  while (ST_VB_LNKLST_* cur = m_pclVBList->fMoveNext()) {
    if (i >= kItemCount || std::strcmp(cur->m_strOID, recs[i].m_strOID) != 0) return 0;
    const ST_VB_LNKLST_& rec = recs[i++];
    const bool inline_ = rec.m_nLength < static_cast<int>(sizeof(rec.m_strValue));
    const void* now = inline_ ? static_cast<const void*>(cur->m_strValue) : cur->m_pvdValue;
    const void* next = inline_ ? static_cast<const void*>(rec.m_strValue) : rec.m_pvdValue;
    const bool same = cur->m_chValueType == rec.m_chValueType && cur->m_nLength == rec.m_nLength &&
                      cur->m_nGtrFlag == rec.m_nGtrFlag && now != nullptr &&
                      std::memcmp(now, next, static_cast<size_t>(rec.m_nLength)) == 0;
    if (!same && m_pclVBList->fUpdateNode(&rec) != 1) return 0;
  }
  return i == kItemCount ? 1 : 0;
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
  if (fgFindOwnOID(m_pclVBList, oid, rec) == 1) return 1;
  const size_t len = std::strlen(oid);
  for (const char* item : kKnownItems) {
    if (std::strncmp(item, oid, len) == 0) return 0;
  }
  return -1;
}
