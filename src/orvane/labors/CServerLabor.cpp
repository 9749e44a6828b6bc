// CServerLabor: the server inventory (hardware listing, host-name file, time zone), the
// host-name change and the power action.
#include "orvane/labors/CServerLabor.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CCmdScheduler.h"
#include "common/Clock.h"
#include "common/CmdSync.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/OrvaneCommands.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

// The timed runner and the scripts, seen from the master's bin folder.
const char kRunto[] = "../../utils/ETC/Runto";
const char kServerInfoScript[] = "./shell/LINUX/server_info.sh";
const char kDmidecodeScript[] = "./shell/LINUX/dmidecode.sh";
const char kHostNameUpdateScript[] = "./shell/LINUX/hostname_update.sh";
const char kHostNameBackupScript[] = "./shell/LINUX/hostname_backup.sh";
const char kShutdownScript[] = "./shell/LINUX/os_shutdown.sh";

// The items a GET may read (2.6.6.0, the power action, is SET only).
const char* const kReadItems[] = {"2.6.1.0", "2.6.2.0", "2.6.3.0", "2.6.4.0", "2.6.5.0", "2.6.7.0"};

// Longest line of the hardware listing taken, and of the host-name file.
constexpr size_t kListingLine = 254;
constexpr size_t kInfoLine = 511;
// Longest hardware value, host name and time-zone text of the host-name file.
constexpr size_t kValueMax = 127;
constexpr size_t kTimeZoneMax = 63;

// Flags of the listing's state word.
constexpr int kSystemRecord = 1;
constexpr int kManufacturer = 2;
constexpr int kProduct = 4;
constexpr int kSerial = 8;
constexpr int kAllFound = 15;

const char kUnknown[] = "UNKNOWN";

// text cut to at most max bytes, never inside a UTF-8 character.
std::string CutAtCharacter(const char* text, size_t length, size_t max) {
  if (length > max) {
    length = max;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  return std::string(text, length);
}

// The value after label in line: leading blanks skipped, trailing blanks removed, cut.
std::string LabelValue(const char* line, size_t lineLen, const char* at, size_t labelLen) {
  const char* v = at + labelLen;
  const char* end = line + lineLen;
  while (v < end && (*v == ' ' || *v == '\t')) ++v;
  while (end > v && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
  return CutAtCharacter(v, static_cast<size_t>(end - v), kValueMax);
}

// Runs argv (no shell) once no other serialised command runs, and waits for it. Its status
// is not looked at.
void RunSerialised(const char* const argv[]) {
  const std::string shown = fgShownCommand(argv);
  while (g_nCmdSync.load(std::memory_order_acquire) == 1) {
    SVL_LOGN("System command(%s) execute waiting.....", shown.c_str());
    fgUSleep(1000000);
  }
  fgCmdSyncEnter(shown.c_str());
  fgRunAndWait(argv);
  fgCmdSyncLeave();
}

int TypeNo(char type) { return static_cast<unsigned char>(type); }

}  // namespace

CServerLabor::CServerLabor() {
  fSetCode("2.6");
  m_nGatherType = 1;
  std::snprintf(m_strDmidecodeDat, sizeof(m_strDmidecodeDat), "%s", "../aproc/shell/dmidecode.dat");
  std::snprintf(m_strSaveDataPath, sizeof(m_strSaveDataPath), "%s", "../aproc/shell/server_info.dat");
}

int CServerLabor::fTAVGatherStart(CQapData*) { return 0; }

int CServerLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kReadItems, static_cast<int>(sizeof(kReadItems) / sizeof(kReadItems[0])),
                         rec);
}

bool CServerLabor::fValidHostName(const char* name) {
  if (name == nullptr) return false;
  const size_t len = std::strlen(name);
  if (len < 1 || len > D_SERVER_HOSTNAME_MAX) return false;
  bool labelStart = true;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    if (c == '.') {
      if (labelStart) return false;  // an empty label
      labelStart = true;
      continue;
    }
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '_') return false;
    if (labelStart && c == '-') return false;
    labelStart = false;
  }
  return !labelStart;  // no empty last label
}

ST_SERVER_HW_INFO CServerLabor::fParseHardware(FILE* fp) {
  ST_SERVER_HW_INFO hw;
  if (fp == nullptr) return hw;
  static const struct {
    const char* label;
    size_t length;
    int flag;
    std::string ST_SERVER_HW_INFO::*field;
  } kLabels[] = {
      {"Manufacturer:", 13, kManufacturer, &ST_SERVER_HW_INFO::manufacturer},
      {"Product Name:", 13, kProduct, &ST_SERVER_HW_INFO::product},
      {"Serial Number:", 14, kSerial, &ST_SERVER_HW_INFO::serial},
  };
  int state = 0;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t got;
  while (state != kAllFound && (got = ::getline(&line, &cap, fp)) > 0) {
    size_t len = static_cast<size_t>(got);
    if (line[len - 1] == '\n') --len;
    if (len > kListingLine) len = kListingLine;  // a longer line counts by its first bytes
    line[len] = '\0';
    if (state != 0) {
      for (const auto& l : kLabels) {
        const char* at = std::strstr(line, l.label);
        if (at == nullptr) continue;
        state |= l.flag;
        hw.*l.field = LabelValue(line, len, at, l.length);
        break;
      }
    }
    if (std::strstr(line, "System Information") != nullptr) {
      state |= kSystemRecord;
    } else if (std::strstr(line, "Handle ") != nullptr) {
      state = 0;
    }
  }
  std::free(line);
  return hw;
}

void CServerLabor::fHardwareDefaults(ST_SERVER_HW_INFO* hw, const char* machine) {
  if (hw->serial.size() < 2) hw->serial = kUnknown;
  if (hw->product.size() < 2) hw->product = machine != nullptr ? CutAtCharacter(machine, std::strlen(machine), kValueMax) : "";
  if (hw->product.size() < 2) hw->product = kUnknown;
  if (hw->manufacturer.size() < 2) hw->manufacturer = kUnknown;
}

std::string CServerLabor::fTimeZoneText(time_t t) {
  struct tm local {};
  long offset = 0;
  if (::localtime_r(&t, &local) != nullptr) offset = local.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  const long diff = offset < 0 ? -offset : offset;
  char text[32];
  std::snprintf(text, sizeof(text), "GMT%c%02ld:%02ld", sign, diff / 3600, (diff % 3600) / 60);
  return text;
}

int CServerLabor::fParseServerInfo(const char* line, std::string* hostName, std::string* timeZone, int* fields) {
  hostName->clear();
  timeZone->clear();
  *fields = 0;
  if (line == nullptr || std::strstr(line, "ZARV|") == nullptr) return 0;
  // Field i lies between the i-th "|" and the one after it (the first before the first "|");
  // a field counts only when a "|" ends it. Empty fields count as fields.
  const char* start = line;
  for (const char* bar = std::strchr(start, '|'); bar != nullptr; bar = std::strchr(start, '|')) {
    const size_t len = static_cast<size_t>(bar - start);
    if (*fields == 1) *hostName = CutAtCharacter(start, len, kValueMax);
    if (*fields == 2) *timeZone = CutAtCharacter(start, len, kTimeZoneMax);
    ++*fields;
    start = bar + 1;
  }
  return 1;
}

int CServerLabor::fGetServerInfo(char* hostName, char* timeZone) {
  hostName[0] = '\0';
  timeZone[0] = '\0';
  FILE* fp = std::fopen(m_strSaveDataPath, "re");
  if (fp == nullptr) {
    SVL_LOGE("server_info fopen failed[%s]", std::strerror(errno));
  } else {
    char line[kInfoLine + 1] = {};
    if (std::fgets(line, sizeof(line), fp) != nullptr) line[std::strcspn(line, "\r\n")] = '\0';
    std::fclose(fp);
    std::string host;
    std::string zone;
    int fields = 0;
    if (fParseServerInfo(line, &host, &zone, &fields) == 0) {
      SVL_LOGE("server_info file data error");
    } else {
      SVL_LOGN("server_info tok[%d]", fields);
      std::snprintf(hostName, kValueMax + 1, "%s", host.c_str());
      std::snprintf(timeZone, kTimeZoneMax + 1, "%s", zone.c_str());
    }
  }
  SVL_LOGN("fGetServerInfo[%s][%s]", hostName, timeZone);
  return 0;
}

int CServerLabor::fINVGatherStart(CQapData*) {
  const int hostFlag = g_stOrvaneConf.m_nHostNameConfig;
  SVL_LOGN("INV start, hostflag[%d]", hostFlag);
  const char* const serverInfo[] = {kRunto, "40", kServerInfoScript, nullptr};
  const char* const dmidecode[] = {kRunto, "40", kDmidecodeScript, nullptr};
  if (m_nINVFirstFlag == 0) {
    m_nINVFirstFlag = 1;
    RunSerialised(serverInfo);
    RunSerialised(dmidecode);
  } else if (::access(m_strSaveDataPath, F_OK) != 0) {
    fgCmdSchedulerSave("ServerLabor_1", fgShownCommand(serverInfo).c_str());
    fgCmdSchedulerSave("ServerLabor_2", fgShownCommand(dmidecode).c_str());
    SVL_LOGN("INV file not ready");
    return 1;
  }

  ST_SERVER_HW_INFO hw;
  if (FILE* fp = std::fopen(m_strDmidecodeDat, "re")) {
    hw = fParseHardware(fp);
    std::fclose(fp);
  }
  struct utsname uts {};
  const bool haveUname = ::uname(&uts) == 0;
  fHardwareDefaults(&hw, haveUname ? uts.machine : "");

  char hostName[kValueMax + 1];
  char timeZone[kTimeZoneMax + 1];
  fGetServerInfo(hostName, timeZone);
  if (hostFlag == 0) {
    if (!haveUname) {
      SVL_LOGE("INV end : uname call failed");
    } else if (uts.nodename[0] != '\0') {
      std::snprintf(hostName, sizeof(hostName), "%s", uts.nodename);
    }
  }
  std::string zone = timeZone;
  if (zone.size() < 4) zone = fTimeZoneText(fgClockNow());

  // The rebuild holds the table's lock, so that a host-name change on another thread and a
  // reader see the table either before or after it.
  CVBList::Guard hold(*m_pclVBList);
  m_pclVBList->fFreeAll();
  fgEnterInventoryText(this, "2.6.1.0", hw.manufacturer);
  fgEnterInventoryText(this, "2.6.2.0", hw.product);
  fgEnterInventoryText(this, "2.6.3.0", hostName);
  fgEnterInventoryText(this, "2.6.5.0", hw.serial);
  fAddVBList(const_cast<char*>("2.6.4.0"), D_VB_OCTETSTRING, static_cast<int>(zone.size()), &zone[0], 1);
  uint32_t one = 1;
  fAddVBList(const_cast<char*>("2.6.7.0"), D_VB_UNSIGNED32, sizeof(one), &one, 1);
  m_pclVBList->fQSort();
  SVL_LOGN("INV end");
  return 1;
}

int CServerLabor::fHostNameUpdate(char* name) {
  if (name == nullptr) {
    SVL_LOGE("Hostname change failed(input hostname null)");
    return 0;
  }
  if (name[0] == '\0') {
    SVL_LOGE("Hostname change failed(hostname size zero)");
    return 0;
  }
  // The name reaches a script and the system: only a Linux host name is taken.
  if (!fValidHostName(name)) {
    SVL_LOGE("Hostname change failed(not a host name: %zu bytes, letters, digits, '-', '_' and '.' only)",
             std::strlen(name));
    return 0;
  }
  SVL_LOGN("Hostname change start(%s)", name);
  {
    CVBList::Guard hold(*m_pclVBList);
    if (fFindVBList("2.6.3.0", nullptr) == 1) {
      fUpdateVBList(const_cast<char*>("2.6.3.0"), D_VB_OCTETSTRING, static_cast<int>(std::strlen(name)), name, 1);
    }
  }
  const char* const update[] = {kRunto, "60", kHostNameUpdateScript, name, nullptr};
  SVL_LOGN("Hostname vb-list update, system exec(%s)", fgShownCommand(update).c_str());
  RunSerialised(update);
  SVL_LOGN("Hostname change end.");
  const char* const backup[] = {kRunto, "60", kHostNameBackupScript, name, nullptr};
  SVL_LOGN("Hostname backup - system exec(%s)", fgShownCommand(backup).c_str());
  RunSerialised(backup);
  SVL_LOGN("Hostname backup end.");
  return 1;
}

int CServerLabor::fServerShutdown(const char* action) {
  if (action == nullptr) {
    SVL_LOGE("Server shutdown failed(input shutdown command null)");
    return 0;
  }
  if (action[0] == '\0') {
    SVL_LOGE("Server shutdown failed(shutdown command size zero)");
    return 0;
  }
  if (std::strcmp(action, "SHUTDOWN") != 0 && std::strcmp(action, "REBOOT") != 0) {
    SVL_LOGE("Server shutdown failed(unknown action[%.32s])", action);
    return 0;
  }
  SVL_LOGN("Server shutdown [%s] start", action);
  const char* const argv[] = {kShutdownScript, action, nullptr};
  RunSerialised(argv);
  SVL_LOGN("Server shutdown[%s] end.", action);
  return 1;
}

int CServerLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    SVL_LOGE("SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  *count = 0;
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  SVL_LOGN("SET Event start");
  if (pos < 0 || pos >= request->getVBLength()) {
    SVL_LOGN("set-oid end(%d)", 1);
    return 1;
  }
  ST_SET_BINDING vb;
  fgTakeSetBinding(request, pos, reply, &vb);
  // A value with a zero byte inside is not the text it claims to be.
  const bool wholeText = vb.length >= 0 && std::strlen(vb.value()) == static_cast<size_t>(vb.length);
  int result = 1;
  if (std::strcmp(vb.oid, "2.6.3.0") == 0) {
    if (vb.type != D_VB_OCTETSTRING) {
      SVL_LOGE("SET failed : index[%d], hostname vaule type[D_VB_OCTETSTRING:%d] is error(request value type[%d])", pos,
               TypeNo(D_VB_OCTETSTRING), TypeNo(vb.type));
      result = 0;
    } else {
      char name[256];
      std::snprintf(name, sizeof(name), "%s", vb.value());
      if (!wholeText || fHostNameUpdate(name) == 0) {
        SVL_LOGE("SET failed : index[%d], hostname setting error([%s])", pos, name);
        result = 0;
      } else {
        SVL_LOGN("SET success : index[%d], hostname set([%s])", pos, name);
        *count = 1;
      }
    }
  } else if (std::strcmp(vb.oid, "2.6.6.0") == 0) {
    if (vb.type != D_VB_OCTETSTRING) {
      SVL_LOGE("SET failed : index[%d], shutdown vaule type[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
               pos, TypeNo(D_VB_OCTETSTRING), TypeNo(vb.type));
      result = 0;
    } else if (wholeText && std::strcmp(vb.value(), "SHUTDOWN") == 0) {
      fServerShutdown(vb.value());
      SVL_LOGN("SET success : index[%d], server shutdown...", pos);
      *count = 1;
    } else if (wholeText && std::strcmp(vb.value(), "REBOOT") == 0) {
      fServerShutdown(vb.value());
      SVL_LOGN("SET success : index[%d], server rebooting...", pos);
      *count = 1;
    } else {
      SVL_LOGE("SET failed : index[%d], shutdown value error([%.32s])", pos, vb.value());
      result = 0;
    }
  }
  SVL_LOGN("set-oid end(%d)", result);
  return result;
}
