// CHostsUpdateLabor: the SET of a hosts file entry and the command it queues.
#include "orvane/labors/CHostsUpdateLabor.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/CommonUtil.h"
#include "common/DebugDetail.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/AdminLaborCommon.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kSource[] = "CHostsUpdateLabor.cpp";
const char* const kOids[2] = {"2.17.1.0", "2.17.2.0"};
// Bindings one SET hands the labor in one call.
constexpr int kSetMax = 7;
// Longest address and host names (the fields less their ending zero).
constexpr size_t kIpMax = 31;
constexpr size_t kAliasMax = 511;

// 1 when ip is an IPv4 or IPv6 address text.
bool AddressText(const std::string& ip) {
  unsigned char bytes[16];
  return ip.size() <= kIpMax && (::inet_pton(AF_INET, ip.c_str(), bytes) == 1 ||
                                 ::inet_pton(AF_INET6, ip.c_str(), bytes) == 1);
}

// 1 when alias is host names parted by single blanks: no blank at either end or twice, no
// control character (a line feed would add a line) and no "#" (the rest would be a comment).
bool AliasText(const std::string& alias) {
  if (alias.empty() || alias.size() > kAliasMax || alias.front() == ' ' || alias.back() == ' ') return false;
  if (alias.find("  ") != std::string::npos) return false;
  for (const char ch : alias) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '#') return false;
  }
  return true;
}

}  // namespace

CHostsUpdateLabor::CHostsUpdateLabor() {
  fSetCode("2.17");
  m_nGatherType = 0;
}

int CHostsUpdateLabor::fTAVGatherStart(CQapData*) { return 1; }
int CHostsUpdateLabor::fINVGatherStart(CQapData*) { return 1; }

int CHostsUpdateLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kOids, 2, rec);
}

int CHostsUpdateLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  static const char kFunc[] = "fSetOID";
  ORV_DEBUG_STEP(5740, kSource, kFunc);
  if (request != nullptr && request->getPduType() == D_PDU_RESPONSE) return -1;
  const char* code = fGetCode();
  HUL_LOGN("%s labor set-oid start", code);
  if (request == nullptr || count == nullptr || reply == nullptr) {
    HUL_LOGE("%s labor SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)", code,
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  std::string ip;
  std::string alias;
  const ST_ADMIN_ITEM items[2] = {{kOids[0], &ip}, {kOids[1], &alias}};
  const int walked =
      fgWalkAdminSet(request, pos, kSetMax, items, 2, reply, count, [code](int index, int item, char type) {
        if (item == 0) {
          HUL_LOGE("%s labor SET failed : index[%d], ip vaule type[D_VB_OCTETSTRING:%d] is error(request value "
                   "type[%d])",
                   code, index, static_cast<unsigned char>(D_VB_OCTETSTRING), static_cast<unsigned char>(type));
        } else {
          HUL_LOGE("%s labor SET failed : index[%d], hostname vaule type[D_VB_OCTETSTRING:%d] is error(request "
                   "value type[%d])",
                   code, index, static_cast<unsigned char>(D_VB_OCTETSTRING), static_cast<unsigned char>(type));
        }
      });
  int result = 0;
  if (walked == 1) {
    ORV_DEBUG_STEP(5741, kSource, kFunc);
    result = fHostsUpdate(ip, alias);
  }
  HUL_LOGN("%s labor set-oid end(%d)", code, result);
  return result;
}

int CHostsUpdateLabor::fHostsUpdate(const std::string& ip, const std::string& alias) {
  if (ip.empty()) {
    HUL_LOGE("IP is len zero");
    return 0;
  }
  if (alias.empty()) {
    HUL_LOGE("Alias is len zero");
    return 0;
  }
  if (!AddressText(ip)) {
    HUL_LOGE("%s labor SET failed : ip is not an address of at most %zu bytes", fGetCode(), kIpMax);
    return 0;
  }
  if (!AliasText(alias)) {
    HUL_LOGE("%s labor SET failed : hostname is refused(at most %zu bytes of names parted by single blanks, no "
             "control character or '#')",
             fGetCode(), kAliasMax);
    return 0;
  }
  const std::string command =
      "../../utils/ETC/Runto 60 ../../utils/ETC/hosts_update.sh " + fgShellWord(ip) + " " + fgShellWord(alias);
  char key[64];
  std::snprintf(key, sizeof(key), "%s_hosts_update", fGetCode());
  if (fgCmdSchedulerSave(key, command.c_str()) != 0) {
    HUL_LOGE("%s labor SET failed : command scheduler did not take the hosts update", fGetCode());
    return 0;
  }
  HUL_LOGN("%s hosts update queued(%s)", fGetCode(), command.c_str());
  return 1;
}
