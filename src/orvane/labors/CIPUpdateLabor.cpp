// CIPUpdateLabor: the SET of an interface's address settings and the two scripts it runs.
#include "orvane/labors/CIPUpdateLabor.h"

#include <cstring>
#include <string>

#include "common/CommonUtil.h"
#include "common/DebugDetail.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/AdminLaborCommon.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kSource[] = "CIPUpdateLabor.cpp";
const char kRunto[] = "../../utils/ETC/Runto";
const char kUpdate[] = "./shell/LINUX/ip_update.sh";
const char kBackup[] = "./shell/LINUX/ip_backup.sh";

// The seven items, in argument order.
constexpr int kItems = 7;
const char* const kOids[kItems] = {"2.12.1.0", "2.12.2.0", "2.12.3.0", "2.12.4.0", "2.12.5.0", "2.12.6.0", "2.12.7.0"};
const char* const kItemNames[kItems] = {"MAC", "PROTO", "NIC IP", "NETMASK", "GATEWAY", "DNS1", "DNS2"};
// Longest value of each field (the field less its ending zero).
constexpr size_t kFieldMax = 31;
constexpr size_t kProtoMax = 15;

// The five addresses' texts for a missing value and a failed check.
const char* const kNullText[5] = {"NIC IP is null", "NETMASK ip is null", "GATEWAY ip is null", "DNS1 ip is null",
                                  "DNS2 ip is null"};
const char* const kCheckText[5] = {"NIC IP", "NETMASK", "GATEWAY", "DNS1", "DNS2"};

// The command as the log shows it: runner, script and the seven values single-quoted.
std::string CommandText(const char* script, const char* const values[kItems]) {
  std::string text = std::string(kRunto) + " 60 " + script;
  for (int i = 0; i < kItems; ++i) text += " " + fgShellWord(values[i]);
  return text;
}

}  // namespace

CIPUpdateLabor::CIPUpdateLabor() {
  fSetCode("2.12");
  m_nGatherType = 0;
}

int CIPUpdateLabor::fTAVGatherStart(CQapData*) { return 1; }
int CIPUpdateLabor::fINVGatherStart(CQapData*) { return 1; }

int CIPUpdateLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kOids, kItems, rec);
}

int CIPUpdateLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  static const char kFunc[] = "fSetOID";
  ORV_DEBUG_STEP(5700, kSource, kFunc);
  if (request == nullptr || count == nullptr || reply == nullptr) {
    IPU_LOGE("SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  IPU_LOGN("SET Event start");
  std::string values[kItems];
  ST_ADMIN_ITEM items[kItems];
  for (int i = 0; i < kItems; ++i) items[i] = {kOids[i], &values[i]};
  const int walked = fgWalkAdminSet(request, pos, kItems, items, kItems, reply, count, [](int index, int, char type) {
    IPU_LOGE("SET failed : index[%d], ip update value type[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
             index, static_cast<unsigned char>(D_VB_OCTETSTRING), static_cast<unsigned char>(type));
  });
  int result = 0;
  if (walked == 1 && *count == kItems) {
    ORV_DEBUG_STEP(5701, kSource, kFunc);
    result = fIPUpdate(&values[0][0], &values[1][0], &values[2][0], &values[3][0], &values[4][0], &values[5][0],
                       &values[6][0]);
  }
  IPU_LOGN("set-oid end(%d)", result);
  return result;
}

int CIPUpdateLabor::fIPUpdate(char* mac, char* proto, char* ip, char* netmask, char* gateway, char* dns1,
                              char* dns2) {
  static const char kFunc[] = "fIPUpdate";
  ORV_DEBUG_STEP(5710, kSource, kFunc);
  if (mac == nullptr || mac[0] == '\0') {
    IPU_LOGE("MAC is len zero");
    return 0;
  }
  if (!fgMacText(mac)) {
    IPU_LOGE("MAC is invalid(%.31s)", mac);
    return 0;
  }
  if (proto == nullptr || proto[0] == '\0') {
    IPU_LOGE("PROTO is len zero");
    return 0;
  }
  if (std::strlen(proto) > kProtoMax ||
      (std::strcmp(proto, "DHCP") != 0 && std::strcmp(proto, "STATIC") != 0 && std::strcmp(proto, "NONE") != 0)) {
    IPU_LOGE("PROTO is invalid(%.15s)", proto);
    return 0;
  }
  const char* const addresses[5] = {ip, netmask, gateway, dns1, dns2};
  for (int i = 0; i < 5; ++i) {
    const char* a = addresses[i];
    if (a == nullptr) {
      IPU_LOGE("%s", kNullText[i]);
      return 0;
    }
    // "-" and the empty text stand for an unset value; anything else is a dotted address
    // within its field, never cut.
    if (a[0] == '\0' || std::strcmp(a, "-") == 0) continue;
    if (std::strlen(a) > kFieldMax || fgIPVaildCheck(a) != 1) {
      IPU_LOGE("%s ipcheck failed(%.31s)", kCheckText[i], a);
      return 0;
    }
  }
  const char* const values[kItems] = {mac, proto, ip, netmask, gateway, dns1, dns2};

  // Only what this run writes counts: a result left by an earlier run is removed first.
  if (fgClearScriptResult(D_IP_UPDATE_EXIT) != 1) {
    IPU_LOGE("IP Update failed : old result file(%s) can't be removed", D_IP_UPDATE_EXIT);
    return 0;
  }
  const std::string update = CommandText(kUpdate, values);
  const char* const updateArgv[] = {kRunto, "60", kUpdate, mac, proto, ip, netmask, gateway, dns1, dns2, nullptr};
  ORV_DEBUG_STEP(5711, kSource, kFunc);
  fgRunSerialised(
      updateArgv, [&] { IPU_LOGN("System command(%s) execute waiting.....", update.c_str()); },
      [&] { IPU_LOGN("System command execute : %s", update.c_str()); });
  long number = 0;
  const int result = fgReadScriptResult(D_IP_UPDATE_EXIT, &number) == 1 ? static_cast<int>(number) : 0;
  IPU_LOGN("IP Update end.");

  const std::string backup = CommandText(kBackup, values);
  const char* const backupArgv[] = {kRunto, "60", kBackup, mac, proto, ip, netmask, gateway, dns1, dns2, nullptr};
  ORV_DEBUG_STEP(5712, kSource, kFunc);
  fgRunSerialised(
      backupArgv, [&] { IPU_LOGN("IP Backup - system exec(%s)", backup.c_str()); }, [] {});
  IPU_LOGN("IP Backup end.");
  return result;
}
