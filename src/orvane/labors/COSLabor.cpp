// COSLabor: the two inventory passes of the OS labor and its table text.
#include "orvane/labors/COSLabor.h"

#include <sys/utsname.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

// The version script, seen from the master's bin folder.
const char kVersionScript[] = "./shell/LINUX/OSVersion.sh";
const char kOsName[] = "LINUX";

// The items of the labor (2.7.3.1 and 2.7.3.2 are the table's columns).
const char* const kItems[] = {"2.7.1.0", "2.7.2.0", "2.7.3.1", "2.7.3.2", "2.7.4.0"};

// Longest line of the script read, and longest version taken.
constexpr size_t kScriptLine = 255;
constexpr size_t kVersionMax = 255;

const char kUnknown[] = "UNKNOWN";

// Enters text under oid as OCTET STRING with gather flag 1.
void EnterText(CLaborAbstract* labor, const char* oid, const std::string& text) {
  char name[128];
  std::snprintf(name, sizeof(name), "%s", oid);
  labor->fAddVBList(name, D_VB_OCTETSTRING, static_cast<int>(text.size()), const_cast<char*>(text.c_str()), 1);
}

// Enters oid as an OCTET STRING without value and gather flag 0 (answered empty).
void EnterEmpty(CLaborAbstract* labor, const char* oid) {
  char name[128];
  std::snprintf(name, sizeof(name), "%s", oid);
  labor->fAddVBList(name, D_VB_OCTETSTRING, 0, nullptr, 0);
}

}  // namespace

COSLabor::COSLabor() {
  fSetCode("2.7");
  m_nGatherType = 0;
}

int COSLabor::fTAVGatherStart(CQapData*) { return 0; }

int COSLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kItems, static_cast<int>(sizeof(kItems) / sizeof(kItems[0])), rec);
}

int COSLabor::fSetOID(CQapData*, int, int* count, CQapData*) {
  if (count != nullptr) *count = 0;
  return 0;
}

std::string COSLabor::fTableText(const char* release) {
  return std::string("INDEX" ORV_TAB_FIELD "NAME" ORV_TAB_FIELD ORV_TAB_ROW "1" ORV_TAB_FIELD) + release +
         ORV_TAB_FIELD;
}

int COSLabor::fVersionOfLine(const char* line, std::string* version) {
  const char* mark = std::strstr(line, "ZARV|");
  if (mark == nullptr) return 0;
  const char* start = mark + 5;
  const char* end = std::strchr(start, '|');
  if (end == nullptr) return 0;
  size_t len = static_cast<size_t>(end - start);
  if (len > kVersionMax) len = kVersionMax;
  version->assign(start, len);
  return 1;
}

int COSLabor::fOldINVGatherStart(CQapData*) {
  OSL_LOGN("INV start");
  struct utsname uts {};
  if (::uname(&uts) != 0) {
    OSL_LOGE("INV end : uname call failed");
    return 0;
  }
  const std::string release = uts.release;
  CVBList::Guard hold(*m_pclVBList);
  m_pclVBList->fFreeAll();
  fgEnterInventoryText(this, "2.7.1.0", kOsName);
  fgEnterInventoryText(this, "2.7.2.0", release);
  char index[32];
  char name[32];
  std::snprintf(index, sizeof(index), "%s.%d", "2.7.3.1", 1);
  std::snprintf(name, sizeof(name), "%s.%d", "2.7.3.2", 1);
  if (release == kUnknown) {
    EnterEmpty(this, index);
    EnterEmpty(this, name);
    EnterEmpty(this, "2.7.4.0");
  } else {
    uint32_t one = 1;
    fAddVBList(index, D_VB_UNSIGNED32, sizeof(one), &one, 1);
    EnterText(this, name, release);
    EnterText(this, "2.7.4.0", fTableText(release.c_str()));
  }
  m_pclVBList->fQSort();
  OSL_LOGN("INV end");
  return 1;
}

int COSLabor::fINVGatherStart(CQapData* msg) {
  if (g_stOrvaneConf.m_nCpuStrGather == 0) {
    fOldINVGatherStart(msg);
    return 1;
  }
  OSL_LOGN("INV start");
  if (m_nINVFirstFlag == 1) {
    OSL_LOGN("INV end");
    return 1;
  }
  m_nINVFirstFlag = 1;
  struct utsname uts {};
  if (::uname(&uts) != 0) {
    OSL_LOGE("INV end : uname call failed");
    return 0;
  }
  std::string version;
  if (FILE* pipe = ::popen(kVersionScript, "re")) {
    char line[kScriptLine + 1];
    bool found = false;
    // Read to the end, so that the script never writes into a closed pipe.
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
      if (!found && fVersionOfLine(line, &version) == 1) found = true;
    }
    ::pclose(pipe);
  } else {
    OSL_LOGE("popen failed(%s)", kVersionScript);
  }
  CVBList::Guard hold(*m_pclVBList);
  m_pclVBList->fFreeAll();
  EnterText(this, "2.7.1.0", kOsName);
  EnterText(this, "2.7.2.0", version);
  m_pclVBList->fQSort();
  OSL_LOGN("INV end");
  return 1;
}
