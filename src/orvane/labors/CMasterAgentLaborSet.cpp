// CMasterAgentLabor: the SETs a manager sends the master itself, the control words and the
// update run.
#include <arpa/inet.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/DebugDetail.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/CMasterAgentLabor.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kSource[] = "CMasterAgentLaborSet.cpp";

// The configuration setter and the file it changes, seen from the master's bin folder.
const char kConfset[] = "../../utils/ETC/Confset";
const char kMasterConf[] = "../conf/MasterAgent.conf";

// Runs argv[0] with its arguments, each one word that no shell reads, and waits for it. Its
// status is not looked at.
void RunAndWait(const char* const argv[]) { fgRunAndWait(argv); }

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A decimal number of digits only (no sign, no blank) into *out; false for anything else or
// a number above 2^64-1.
bool Digits(const char* text, unsigned long long* out) {
  if (*text == '\0') return false;
  unsigned long long n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (n > (ULLONG_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  *out = n;
  return true;
}

int TypeNo(char type) { return static_cast<unsigned char>(type); }

using SetItem = CMasterAgentLabor::SetItem;
using SetMatch = CMasterAgentLabor::SetMatch;
using SetWhat = CMasterAgentLabor::SetWhat;

// The items a SET may change, each with the name its log texts give it and the value types it
// takes.
const SetItem kSetItems[] = {
    {"2.1.6.0", SetMatch::kLongerRefused, SetWhat::kAddress, "upgrade server ip", D_VB_OCTETSTRING, D_VB_IPADDRESS},
    {"2.1.7.0", SetMatch::kLongerRefused, SetWhat::kPort, "upgrade server port", D_VB_UNSIGNED32, 0},
    {"2.1.8.0", SetMatch::kLongerRefused, SetWhat::kBinType, "master agent binary type", D_VB_OCTETSTRING, 0},
    {"2.1.11.0", SetMatch::kLongerRefused, SetWhat::kControl, "master agent control", D_VB_OCTETSTRING, 0},
    {"2.1.14.0", SetMatch::kExact, SetWhat::kVersion, "auto upgrade version", D_VB_OCTETSTRING, 0},
    {"2.1.15.0", SetMatch::kExact, SetWhat::kInterval, "auto upgrade time", D_VB_UNSIGNED32, 0},
    {"2.1.16.0", SetMatch::kLongerTaken, SetWhat::kUpdateNow, "master agent control", D_VB_OCTETSTRING, 0},
};

}  // namespace

int CMasterAgentLabor::fControlRun(const char* control) {
  if (std::strcmp(control, "STOP") == 0) {
    g_nStatus = 0;
    return 1;
  }
  if (std::strcmp(control, "REMOVE") == 0) {
    char key[64];
    std::snprintf(key, sizeof(key), "%s_bootregctl-del", fGetCode());
    if (g_pfnCmdSave != nullptr) g_pfnCmdSave(key, m_strCmd);
    g_nStatus = 0;
    return 1;
  }
  return 0;
}

int CMasterAgentLabor::fExeRenewer() {
  MAL_LOGE("Quorix Renewer Start1");
  const std::string runto = std::string(m_strInstallPath) + "../utils/ETC/Runto";
  const std::string renewer = std::string(m_strInstallPath) + "../utils/RENEWER/Renewer";
  const char* const argv[] = {runto.c_str(), "600", renewer.c_str(), m_strMasterConfPath, nullptr};
  RunAndWait(argv);
  MAL_LOGE("Quorix Renewer End1");
  return 1;
}

void CMasterAgentLabor::fConfset(const char* setting) {
  const char* const argv[] = {kConfset, setting, kMasterConf, nullptr};
  RunAndWait(argv);
}

CMasterAgentLabor::Taken CMasterAgentLabor::fSetOne(CQapData* request, int index, CQapData* reply) {
  const char* code = fGetCode();
  ST_SET_BINDING vb;
  fgTakeSetBinding(request, index, reply, &vb);
  const char* oid = vb.oid;
  const char type = vb.type;
  char* value = vb.value();

  const SetItem* item = nullptr;
  for (const SetItem& i : kSetItems) {
    const bool exact = std::strcmp(oid, i.oid) == 0;
    if (exact || (i.match != SetMatch::kExact && StartsWith(oid, i.oid))) {
      item = &i;
      break;
    }
  }
  if (item == nullptr) return Taken::kNotOurs;
  if (item->match == SetMatch::kLongerRefused && std::strcmp(oid, item->oid) != 0) {
    if (item->what == SetWhat::kAddress) {
      MAL_LOGE("%s labor SET failed : index[%d], request set %s oid[%s] not equal %s oid[%s] error.", code, index,
               item->name, oid, item->name, item->oid);
    } else {
      MAL_LOGE("%s labor SET failed : index[%d], request set %s oid index[%s] is not equal %s oid index[%s] error.",
               code, index, item->name, oid, item->name, item->oid);
    }
    return Taken::kRefused;
  }
  if (type != item->type && (item->alsoType == 0 || type != item->alsoType)) {
    MAL_LOGE("%s labor SET failed : index[%d], %s vaule type[%s:%d] is error(request value type[%d])", code, index,
             item->name, item->type == D_VB_UNSIGNED32 ? "D_VB_UNSIGNED32" : "D_VB_OCTETSTRING", TypeNo(item->type),
             TypeNo(type));
    return Taken::kRefused;
  }
  return fApply(*item, index, oid, value);
}

CMasterAgentLabor::Taken CMasterAgentLabor::fApply(const SetItem& item, int index, const char* oid,
                                                   const char* value) {
  const char* code = fGetCode();
  // What is kept of a value: at most 31 characters.
  char cut[32];
  std::snprintf(cut, sizeof(cut), "%s", value);
  unsigned long long number = 0;
  switch (item.what) {
    case SetWhat::kAddress: {
      in_addr address;
      if (::inet_pton(AF_INET, value, &address) != 1) {
        MAL_LOGE("%s labor SET failed : index[%d], upgrade server ip oid[%s] value is not a dotted IPv4 address", code,
                 index, oid);
        return Taken::kRefused;
      }
      MAL_LOGN("Renewer IP Set[%s]", cut);
      fConfset(("AUTO_UPGRADE_IP=" + std::string(cut)).c_str());
      std::snprintf(m_strUpgradeServerIP, sizeof(m_strUpgradeServerIP), "%s", cut);
      return fUpdateText(index, oid, cut);
    }
    case SetWhat::kPort: {
      if (!Digits(value, &number) || number < 1 || number > 65535) {
        MAL_LOGE("%s labor SET failed : index[%d], upgrade server port oid[%s] value[%s] is not a port 1-65535", code,
                 index, oid, cut);
        return Taken::kRefused;
      }
      MAL_LOGN("Renewer IP Port[%s]", cut);
      fConfset(("AUTO_UPGRADE_PORT=" + std::string(cut)).c_str());
      m_nUpgradeServerPort = static_cast<int>(number);
      uint32_t port = static_cast<uint32_t>(number);
      if (fUpdateVBList(const_cast<char*>(oid), D_VB_UNSIGNED32, sizeof(port), &port, 3) != 1) {
        MAL_LOGE("%s labor SET(update action) failed : index[%d], set oid[%s, %d] is not found", code, index, oid,
                 m_nUpgradeServerPort);
        return Taken::kRefused;
      }
      return Taken::kYes;
    }
    case SetWhat::kBinType:
      // The table only: the next inventory gather brings back the configured value.
      return fUpdateText(index, oid, cut);
    case SetWhat::kControl:
      if (fControlRun(cut) != 1) {
        MAL_LOGE("%s labor SET(control action) failed : index[%d], set oid[%s, %s] is unknown control", code, index,
                 oid, cut);
        return Taken::kRefused;
      }
      return Taken::kYes;
    case SetWhat::kVersion:
      return Taken::kYes;
    case SetWhat::kInterval:
      // The interval is kept in seconds as an int.
      if (!Digits(value, &number) || number > static_cast<unsigned long long>(INT_MAX) / 60) {
        MAL_LOGE("%s labor SET failed : index[%d], auto upgrade time oid[%s] value[%s] minutes are more than %d "
                 "seconds",
                 code, index, oid, cut, INT_MAX);
        return Taken::kRefused;
      }
      g_nRenewerTime = static_cast<int>(number * 60);
      return Taken::kYes;
    case SetWhat::kUpdateNow:
      m_nRenewerRunFlag = 1;
      return Taken::kYes;
  }
  return Taken::kNotOurs;
}

CMasterAgentLabor::Taken CMasterAgentLabor::fUpdateText(int index, const char* oid, const char* text) {
  if (fUpdateVBList(const_cast<char*>(oid), D_VB_OCTETSTRING, static_cast<int>(std::strlen(text)),
                    const_cast<char*>(text), 3) != 1) {
    MAL_LOGE("%s labor SET(update action) failed : index[%d], set oid[%s, %s] is not found", fGetCode(), index, oid,
             text);
    return Taken::kRefused;
  }
  return Taken::kYes;
}

int CMasterAgentLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  static const char kFunc[] = "fSetOID";
  ORV_DEBUG_STEP(5320, kSource, kFunc);
  m_nRenewerRunFlag = 0;
  if (request != nullptr && request->getPduType() == D_PDU_RESPONSE) return -1;
  MAL_LOGN("Set Event Received");
  if (request == nullptr || count == nullptr || reply == nullptr) {
    MAL_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", fGetCode(),
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  int taken = 0;
  int result = 1;
  for (int i = pos; taken < D_MASTER_SET_MAX && i >= 0 && i < request->getVBLength(); ++i) {
    ORV_DEBUG_STEP(5321, kSource, kFunc);
    const Taken t = fSetOne(request, i, reply);
    if (t == Taken::kYes) {
      ++taken;
      continue;
    }
    if (t == Taken::kRefused) result = 0;
    break;
  }
  *count = taken;
  if (m_nRenewerRunFlag != 0) {
    ORV_DEBUG_STEP(5322, kSource, kFunc);
    fExeRenewer();
    m_nRenewerRunFlag = 0;
  }
  MAL_LOGN("%s labor set-oid end", fGetCode());
  return result;
}
