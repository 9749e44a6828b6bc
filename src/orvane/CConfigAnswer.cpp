// The configuration answer of the update server, line by line: the grammar of the modes and
// keys, and the effect of every key.
#include "orvane/CConfigAnswer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CommonUtil.h"
#include "common/LoopWake.h"
#include "common/ProcessFlags.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/VAgentCommon.h"
#include "orvane/labors/CAgentMonitorLabor.h"
#include "orvane/labors/CIPUpdateLabor.h"
#include "orvane/labors/CServerLabor.h"
#include "unit/UnitLog.h"

using namespace vagent;

namespace {

// A piece of a text: where it starts and how long it is.
struct Piece {
  const char* p = "";
  size_t n = 0;
};

// Splits text at sep into at most max pieces (more are ignored); a separator that is the
// text's last character is no separator and stays in the last piece. The pieces found.
size_t SplitKeepLast(const char* text, size_t len, char sep, Piece* out, size_t max) {
  size_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i < len && count < max; ++i) {
    if (text[i] != sep || i + 1 == len) continue;
    out[count++] = {text + start, i - start};
    start = i + 1;
  }
  if (count < max) out[count++] = {text + start, len - start};
  return count;
}

// The piece cut at size-1 characters into field.
void Copy(const Piece& piece, char* field, size_t size) {
  const size_t n = piece.n < size - 1 ? piece.n : size - 1;
  std::memcpy(field, piece.p, n);
  field[n] = '\0';
}

// 1 when the key (its length given) is exactly name.
template <size_t N>
bool Is(const char* key, size_t keyLen, const char (&name)[N]) {
  return keyLen == N - 1 && std::memcmp(key, name, N - 1) == 0;
}

// The two agents whose auto-run the answer sets.
struct AutoRunAgent {
  int id;
  const char* key;
  const char* code;
  const char* message;
  const char* tag;
};
const char kTavInstall[] = "V_TAV_INSTALL=";
const char kPluInstall[] = "V_PLU_INSTALL=";
const AutoRunAgent kAutoRun[] = {
    {4, kTavInstall, "50", "TAV agent start fail", "tav"},
    {26, kPluInstall, "60", "PLU agent start fail", "plu"},
};

// The four route keys: name, its length, the word of the log texts.
struct RouteKey {
  const char* name;
  size_t len;
  const char* word;
};
const RouteKey kRouteKeys[] = {
    {"S_ROUTE_IP", 10, "IP"}, {"S_ROUTE_NM", 10, "NetMask"}, {"S_ROUTE_GW", 10, "GateWay"}, {"S_ROUTE_MAC", 11, "MAC"}};

}  // namespace

CConfigAnswer::CConfigAnswer(CDUnitManagerUnit* unit, const char* pmvm, int vagentType)
    : m_stRoutes{},
      m_pclUnit(unit),
      m_nMode(pmvm == nullptr ? kOther : std::strcmp(pmvm, "PM") == 0 ? kPM : std::strcmp(pmvm, "VM") == 0 ? kVM : kOther),
      m_nVAgentType(vagentType) {}

void CConfigAnswer::fAddFailure(const char* code, const char* message) {
  const size_t sep = m_strCodes.empty() ? 0 : 1;
  if (m_strCodes.size() + sep + std::strlen(code) > kCodesMax ||
      m_strMsgs.size() + (m_strMsgs.empty() ? 0 : 1) + std::strlen(message) > kMsgsMax) {
    ORV_UNI_LOGE("result list full : code %s (%s) not reported", code, message);
    return;
  }
  if (sep != 0) m_strCodes += ",";
  m_strCodes += code;
  if (!m_strMsgs.empty()) m_strMsgs += ",";
  m_strMsgs += message;
}

int CConfigAnswer::fRead(FILE* fp) {
  return ForEachLine(fp, [this](char* line, size_t len) { fLine(line, len); });
}

void CConfigAnswer::fLine(char* line, size_t len) {
  if (m_nMode == kPM) {
    if (std::strncmp(line, "H_AGENT_KEY=", 12) == 0) fAgentKey(line + 12);
    return;
  }
  if (m_nMode != kVM) return;
  const bool v = line[0] == 'V' && line[1] == '_';
  if (!v && len > 12 && std::strstr(line, "RECOVERY_MODE") != nullptr) return;
  // The key runs up to and including the first "="; a line without one is all key.
  const char* eq = static_cast<const char*>(std::memchr(line, '=', len));
  size_t keyLen = eq != nullptr ? static_cast<size_t>(eq - line) + 1 : len;
  if (keyLen > 256) keyLen = 256;
  const char* value = eq != nullptr ? eq + 1 : line + len;
  const bool agentKey = Is(line, keyLen, "V_AGENT_KEY=");
  // An agent key line is shown without its key.
  ORV_UNI_LOGN("read - [%.*s]", static_cast<int>(agentKey ? keyLen : len), line);

  if (agentKey) return fAgentKey(value);
  if (v) {
    if (Is(line, keyLen, "V_SERVER_IP=")) return fInterfaces(line, value);
    if (Is(line, keyLen, "V_SERVER_HOSTNAME=")) return fHostName(line, value);
    if (Is(line, keyLen, "V_UPDATE_TIME=")) return fUpdateTime(value);
    if (Is(line, keyLen, kTavInstall)) return fAutoRun(0, value);
    if (Is(line, keyLen, kPluInstall)) return fAutoRun(1, value);
    return;
  }
  if (std::strncmp(line, "S_ROUTE_", 8) != 0) return;
  for (const RouteKey& r : kRouteKeys) {
    if (keyLen >= r.len && std::strncmp(line, r.name, r.len) == 0) return fRoute(line, line, keyLen, value);
  }
}

void CConfigAnswer::fAgentKey(const char* value) {
  if (value[0] == '\0') {
    ORV_UNI_LOGE("Master agent key setting failed.(key is null)");
    fAddFailure("10", "Master agent key setting fail");
    return;
  }
  m_nKeyFound = 1;
  char key[256];
  std::snprintf(key, sizeof(key), "%s", value);
  if (std::strcmp(key, m_pclUnit->fGetOrvaneKey()) == 0) {
    ORV_UNI_LOGN("Master agent key compare : received key equals the stored key, nothing to set");
    std::memset(key, 0, sizeof(key));
    return;
  }
  ORV_UNI_LOGE("Master agent key compare : received key differs from the stored key");
  // The master writes the key itself: a command line would show it to every local user.
  CConfManager* conf = m_pclUnit->fVAgentConf();
  if (conf != nullptr && conf->fFileSetOpt("MASTER_AGENT_KEY", key) == 1) {
    m_pclUnit->fSetOrvaneKey(key);
    ORV_UNI_LOGE("Master agent key setting sucess(command:MASTER_AGENT_KEY written into %s)", kMasterConf);
    g_nMarestartFlag = 1;
  } else {
    ORV_UNI_LOGE("Master agent key setting failed.(%s not written)", kMasterConf);
    fAddFailure("10", "Master agent key setting fail");
  }
  std::memset(key, 0, sizeof(key));
}

void CConfigAnswer::fInterfaces(const char* line, const char* value) {
  if (m_nVAgentType != 1) {
    ORV_UNI_LOGE("agent mode(%d)-> not setting interface ip info(%s)", m_nVAgentType, line);
    return;
  }
  auto* labor = dynamic_cast<CIPUpdateLabor*>(m_pclUnit->fMasterLabor(12));
  const size_t len = std::strlen(value);
  size_t start = 0;
  int number = 0;
  while (start < len) {
    // The record runs to the next "," that is not the value's last character.
    size_t end = start;
    while (end < len && !(value[end] == ',' && end + 1 < len)) ++end;
    const char* record = value + start;
    const size_t recordLen = end - start;
    start = end + 1;
    if (recordLen == 0) continue;
    ++number;
    Piece pieces[7];
    const size_t seen = SplitKeepLast(record, recordLen, '|', pieces, 7);
    char mac[32], proto[16], ip[32], netmask[32], gateway[32], dns1[32], dns2[32];
    char* const fields[7] = {mac, proto, ip, netmask, gateway, dns1, dns2};
    const size_t sizes[7] = {sizeof(mac), sizeof(proto), sizeof(ip), sizeof(netmask), sizeof(gateway),
                             sizeof(dns1), sizeof(dns2)};
    for (size_t i = 0; i < 7; ++i) Copy(i < seen ? pieces[i] : Piece(), fields[i], sizes[i]);
    ORV_UNI_LOGE("interface(%d) ip change start-token count(%d) : <mac:%s>, <proto:%s>, <ip:%s>, <netmask:%s>, "
                 "<gateway:%s>, <dns1:%s>, <dns2:%s>",
                 number, static_cast<int>(seen), mac, proto, ip, netmask, gateway, dns1, dns2);
    int result = 0;
    if (labor != nullptr) {
      result = labor->fIPUpdate(mac, proto, ip, netmask, gateway, dns1, dns2);
      m_pclUnit->fRunOnMain([labor] { labor->m_nLastInvGatherTime = 0; });
    }
    ORV_UNI_LOGE("interface(%d) ip change result : %d", number, result);
    if (result == 0) fAddFailure("20", "IP change fail");
  }
}

void CConfigAnswer::fHostName(const char* line, const char* value) {
  if (m_nVAgentType != 1) {
    ORV_UNI_LOGE("agent mode(%d)-> not setting hostname info(%s)", m_nVAgentType, line);
    return;
  }
  ORV_UNI_LOGE("hostname change : [%s]", value);
  auto* labor = dynamic_cast<CServerLabor*>(m_pclUnit->fMasterLabor(6));
  int result = 0;
  if (labor != nullptr) {
    char name[512];
    std::snprintf(name, sizeof(name), "%s", value);
    result = labor->fHostNameUpdate(name);
    m_pclUnit->fRunOnMain([labor] { labor->m_nLastInvGatherTime = 0; });
  }
  ORV_UNI_LOGE("hostname change result : %d", result);
  if (result == 0) fAddFailure("30", "Host name change fail");
}

void CConfigAnswer::fUpdateTime(const char* value) {
  char* stored = m_pclUnit->m_strRenewerTime;
  if (g_nPrint == 1) std::fprintf(stderr, "m_strRenewerTime=%s, V_UPDATE_TIME=%s\n", stored, value);
  // Minutes, the leading digits (0 without any); the schedule holds seconds, which must fit
  // the int the schedule reads.
  long long minutes = 0;
  for (const char* p = value; *p >= '0' && *p <= '9'; ++p) {
    minutes = minutes * 10 + (*p - '0');
    if (minutes * 60 > INT_MAX) {
      ORV_UNI_LOGE("Auto Update Time setting failed : V_UPDATE_TIME=%s minutes are more than %d seconds", value,
                   INT_MAX);
      return;
    }
  }
  const std::string seconds = std::to_string(minutes * 60);
  if (seconds == stored) {
    ORV_UNI_LOGE("Auto Update Time setting skip(command:%s)", stored);
    return;
  }
  std::snprintf(stored, sizeof(m_pclUnit->m_strRenewerTime), "%s", seconds.c_str());
  const std::string command = ConfsetLine("AUTO_UPDATE_TIME=" + seconds);
  m_pclUnit->fQueueCommand("ORVANE_Confset_AUT", command);
  ORV_UNI_LOGE("Auto Update Time setting sucess(command:%s)", command.c_str());
}

void CConfigAnswer::fAutoRun(int which, const char* value) {
  const AutoRunAgent& a = kAutoRun[which];
  int* storedState = which == 0 ? &m_pclUnit->m_nTAV_AutoRun : &m_pclUnit->m_nPLU_AutoRun;
  const bool off = std::strcmp(value, "FALSE") == 0;
  if (!off && std::strcmp(value, "TRUE") != 0 && std::strcmp(value, "TRUE_NO") != 0) {
    ORV_UNI_LOGE("%s%s, value error", a.key, value);
    fAddFailure(a.code, a.message);
    return;
  }
  const char* setup = off ? "uninstall" : "install";
  auto* labor = dynamic_cast<CAgentMonitorLabor*>(m_pclUnit->fMasterLabor(2));
  const char agentId = static_cast<char>(a.id);
  int slot = 0;
  if (labor != nullptr) {
    m_pclUnit->fRunOnMain([labor, agentId, &slot] {
      labor->fRefreshAgentList(agentId, &slot);
      labor->m_nLastInvGatherTime = 0;
    });
  }
  if (slot < 1) {
    if (off) {
      ORV_UNI_LOGE("not foudn agent index <-- MasterAgent.conf, %s uninstall skip", a.tag);
    } else {
      ORV_UNI_LOGE("not foudn agent index <-- MasterAgent.conf, %s install failed", a.tag);
      fAddFailure(a.code, a.message);
    }
    return;
  }
  // The setter replaces the file: its identity changes once the setting stands.
  const ST_FILE_STAMP before(kMasterConf);
  if (!before.exists) ORV_UNI_LOGE("MasterAgent.conf file not found");
  char setting[64];
  std::snprintf(setting, sizeof(setting), "MODULE%d_AGENT_AUTO_RUN=%s", slot, off ? "FALSE" : value);
  const std::string command = ConfsetLine(setting);
  m_pclUnit->fQueueCommand("ORVANE_Confset_MAAR", command);
  for (int look = 1; look <= 31 && ST_FILE_STAMP(kMasterConf) == before; ++look) {
    if (look == 31 || !m_pclUnit->fVAgentSleep(kSecondUs)) break;
  }
  ORV_UNI_LOGE("%s agent %s setting sucess(command:%s)", a.tag, setup, command.c_str());
  if (m_pclUnit->fVAgentStopping()) return;

  int state = 0;
  m_pclUnit->fRunOnMain([labor, agentId, &slot, &state] { state = labor->fRefreshAgentList(agentId, &slot); });
  ORV_UNI_LOGE("%s auto-run check(index:%d, received:%d[%s], old status:%d)", a.tag, slot, state, value,
               *storedState);
  if (state == *storedState) {
    ORV_UNI_LOGE("%s agent %s setting skip", a.tag, setup);
    return;
  }
  // A start waits its three seconds here; the main loop only reloads the list and hands the
  // command over.
  if (!off && !m_pclUnit->fVAgentSleep(3 * kSecondUs)) return;
  const int ran = m_pclUnit->fRunOnMain([labor, agentId, off] {
    int all = 0;
    labor->fRefreshAgentList(0, &all);
    if (off) {
      labor->fModuleAgentAutoStop(agentId);
    } else {
      labor->fModuleAgentQueueStart(agentId);
    }
    labor->m_nLastInvGatherTime = 0;
  });
  if (ran != 1) return;
  g_nModuleAgentSet = 1;
  fgLoopWake();
  *storedState = state;
}

void CConfigAnswer::fRoute(const char* line, const char* key, size_t keyLen, const char* value) {
  const RouteKey* r = nullptr;
  for (const RouteKey& k : kRouteKeys) {
    if (std::strncmp(key, k.name, k.len) == 0) r = &k;
  }
  // The index stands between the name and the "=" (none reads as 0).
  const size_t nameEnd = r->len;
  const size_t indexEnd = key[keyLen - 1] == '=' ? keyLen - 1 : keyLen;
  char digits[24] = {};
  const size_t n = indexEnd - nameEnd < sizeof(digits) - 1 ? indexEnd - nameEnd : sizeof(digits) - 1;
  std::memcpy(digits, key + nameEnd, n);
  long index = std::strtol(digits, nullptr, 10);
  if (index < INT_MIN) index = INT_MIN;
  if (index > INT_MAX) index = INT_MAX;
  if (index < 0 || index >= kRoutes) {
    ORV_UNI_LOGE("ERROR : Static Route %s Index Max(%d) over - [%d](%s)", r->word, kRoutes, static_cast<int>(index),
                 line);
    return;
  }
  ST_ROUTE& route = m_stRoutes[index];
  char* field = r == &kRouteKeys[0] ? route.ip : r == &kRouteKeys[1] ? route.netmask
                                               : r == &kRouteKeys[2] ? route.gateway
                                                                     : route.mac;
  std::snprintf(field, sizeof(route.ip), "%s", value);
  ORV_UNI_LOGN("Static Route %s[%d] read info - [%s] - parser var:value[%.*s:%s]", r->word, static_cast<int>(index),
               line, static_cast<int>(keyLen), key, value);
}

int CConfigAnswer::fQueueRoutes() {
  int queued = 0;
  for (int i = 0; i < kRoutes; ++i) {
    const ST_ROUTE& r = m_stRoutes[i];
    if (r.ip[0] == '\0') continue;
    // Only the shapes the script takes: a route address, a dotted mask or a prefix length
    // 0-32, a gateway address, a MAC of six hex pairs; the last three may be empty.
    const char* bad = nullptr;
    const char* what = nullptr;
    const bool prefix = r.netmask[0] != '\0' && std::strspn(r.netmask, "0123456789") == std::strlen(r.netmask) &&
                        std::strlen(r.netmask) <= 2 && std::atoi(r.netmask) <= 32;
    if (!DottedIPv4(r.ip)) {
      bad = r.ip;
      what = "IP";
    } else if (r.netmask[0] != '\0' && !prefix && !DottedIPv4(r.netmask)) {
      bad = r.netmask;
      what = "NetMask";
    } else if (r.gateway[0] != '\0' && !DottedIPv4(r.gateway)) {
      bad = r.gateway;
      what = "GateWay";
    } else if (r.mac[0] != '\0' && !MacAddress(r.mac)) {
      bad = r.mac;
      what = "MAC";
    }
    if (bad != nullptr) {
      ORV_UNI_LOGE("Static Route setting failed(index:%d) : %s [%s] is not of its shape", i, what, bad);
      continue;
    }
    const std::string command = std::string(kRunto) + " 60 ./shell/LINUX/static_route_add.sh " + fgShellWord(r.ip) +
                                " " + fgShellWord(r.netmask) + " " + fgShellWord(r.gateway) + " " +
                                fgShellWord(r.mac);
    char key[32];
    std::snprintf(key, sizeof(key), "ORVANE_StaticRoute_%d", i);
    m_pclUnit->fQueueCommand(key, command);
    ORV_UNI_LOGE("Static Route setting sucess(command:%s)", command.c_str());
    ++queued;
  }
  return queued;
}
