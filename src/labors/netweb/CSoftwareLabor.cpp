// CSoftwareLabor: the inventory pass, the path list, the path-list job and the answer table.
#include "labors/netweb/CSoftwareLabor.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/CConfManager.h"
#include "common/CPropManager.h"
#include "common/Clock.h"
#include "labors/host/CHostLabor.h"
#include "labors/host/HostLaborLog.h"
#include "messaging/QapTypes.h"
#include "metrics/MetricGlobals.h"

namespace {

const char kConfName[] = "TAVAgent.conf";
const char* const kColumns[] = {"4.25.1.1", "4.25.1.2", "4.25.1.3", "4.25.1.4"};

// How a product's row is made: 1 the detector's GetSoftwareInfo decides; 2 always a row, its
// fields from the version and time searches.
struct Product {
  const char* row;
  const char* word;
  const char* key;
  int group;
};

// The products in the order of detection and of the rows.
const Product kProducts[] = {
    {"WebLogic", "WEBLOGIC", "WEBLOGIC_INSTALL_PATH", 1},
    {"Jeus", "JEUS", "JEUS_INSTALL_PATH", 1},
    {"WebSphere", "WEBSPHERE", "WEBSPHERE_INSTALL_PATH", 1},
    {"Resin", "RESIN", "RESIN_INSTALL_PATH", 1},
    {"Oracle", "ORACLE", "ORACLE_INSTALL_PATH", 1},
    {"Unisql", "UNISQL", "UNISQL_INSTALL_PATH", 1},
    {"Sybase", "SYBASE", "SYBASE_INSTALL_PATH", 1},
    {"WebtoB", "WEBTOB", "WEBTOB_INSTALL_PATH", 2},
    {"Iplanet", "IPLANET", "IPLANET_INSTALL_PATH", 2},
    {"TMAX", "TMAX", "TMAX_INSTALL_PATH", 2},
    {"TUXEDO", "TUXEDO", "TUXEDO_INSTALL_PATH", 2},
};
constexpr int kProductCount = sizeof(kProducts) / sizeof(kProducts[0]);

// The value text of one row column: "UNKNOWN" is stored without a value (answered empty).
int AddText(CSoftwareLabor& labor, const char* column, int index, const char* text) {
  char oid[64];
  std::snprintf(oid, sizeof(oid), "%s.%d", column, index);
  if (std::strcmp(text, "UNKNOWN") == 0) return labor.fAddVBList(oid, D_VB_OCTETSTRING, 0, nullptr, 0);
  return labor.fAddVBList(oid, D_VB_OCTETSTRING, static_cast<int>(std::strlen(text)), const_cast<char*>(text), 1);
}

}  // namespace

CSoftwareLabor::CSoftwareLabor()
    : m_pclSWList(new CSWInfoList()),
      m_pclFileFindList(new CFileFindList()),
      m_pclWebLogic(new CWeblogic()),
      m_pclJeus(new CJeus()),
      m_pclWebSphere(new CWebSphere()),
      m_pclResin(new CResin()),
      m_pclOracle(new COracle()),
      m_pclUnisql(new CUnisql()),
      m_pclSybase(new CSybase()),
      m_pclWebtoB(new CWebtoB()),
      m_pclIplanet(new CIplanet()),
      m_pclTmax(new CTmax()),
      m_pclTuxedo(new CTuxedo()),
      m_strWebLogicDirPath{},
      m_strJeusDirPath{},
      m_strWebSphereDirPath{},
      m_strResinDirPath{},
      m_strOracleDirPath{},
      m_strUnisqlDirPath{},
      m_strSybaseDirPath{},
      m_strWebtoBDirPath{},
      m_strIplanetDirPath{},
      m_strTmaxDirPath{},
      m_strTuxedoDirPath{},
      m_strSoftCmd{},
      m_strResultName{} {
  fSetCode("4.25");
  m_nGatherType = 0;
  std::snprintf(m_strResultName, sizeof(m_strResultName), "%s", "../aproc/shell/swfind.dat");
  std::snprintf(m_strSoftCmd, sizeof(m_strSoftCmd), "%s", "../../utils/ETC/Runto 5 \"./shell/LINUX/swfind.sh\"");
}

CSoftwareLabor::~CSoftwareLabor() {
  delete m_pclSWList;
  delete m_pclFileFindList;
  delete m_pclWebLogic;
  delete m_pclJeus;
  delete m_pclWebSphere;
  delete m_pclResin;
  delete m_pclOracle;
  delete m_pclUnisql;
  delete m_pclSybase;
  delete m_pclWebtoB;
  delete m_pclIplanet;
  delete m_pclTmax;
  delete m_pclTuxedo;
}

int CSoftwareLabor::fTAVGatherStart(CQapData*) { return 1; }

namespace {

// The path member of product k.
char* PathOf(CSoftwareLabor& l, int k) {
  char* const paths[kProductCount] = {l.m_strWebLogicDirPath, l.m_strJeusDirPath,    l.m_strWebSphereDirPath,
                                      l.m_strResinDirPath,    l.m_strOracleDirPath,  l.m_strUnisqlDirPath,
                                      l.m_strSybaseDirPath,   l.m_strWebtoBDirPath,  l.m_strIplanetDirPath,
                                      l.m_strTmaxDirPath,     l.m_strTuxedoDirPath};
  return paths[k];
}

}  // namespace

int CSoftwareLabor::fINVGatherStart(CQapData*) {
  for (int k = 0; k < kProductCount; ++k) PathOf(*this, k)[0] = '\0';
  HOST_LOGN(LOG_ITEM_NONE, "INV START");
  fReadPaths();
  const int result = fDetect();
  m_pclVBList->fClearLinkedList();
  fGtrInfoToVBList();
  fExeSoftCmd();
  HOST_LOGN(LOG_ITEM_NONE, "INV END");
  return result;
}

void CSoftwareLabor::fReadPaths() {
  CConfManager* conf = m_pclPropManager != nullptr ? m_pclPropManager->fGetConfManager(kConfName) : nullptr;
  if (conf != nullptr) {
    conf->fReFresh();
    const char* autoText = conf->fGetOpt("SOFTWARE_AUTO");
    if (autoText != nullptr && std::atoi(autoText) == 1) {
      fGetSoftPath_AddLink();
      for (_ST_FILE_PATH* e = m_pclFileFindList->fGetHeadNode(); e != nullptr; e = e->m_pstNext) {
        for (const Product& p : kProducts) {
          if (std::strcmp(e->m_strSoftName, p.word) == 0) conf->fUpdateOpt(p.key, e->m_strPath);
        }
      }
      if (conf->fFileWrite() != 1) HOST_LOGE(LOG_ITEM_NONE, "4.25 %s rewrite failed", kConfName);
    }
  }
  for (int k = 0; k < kProductCount; ++k) {
    const char* value = conf != nullptr ? conf->fGetOpt(kProducts[k].key) : nullptr;
    std::snprintf(PathOf(*this, k), 512, "%s", value != nullptr ? value : "NULL");
    if (PathOf(*this, k)[0] != '/') std::snprintf(PathOf(*this, k), 512, "%s", "NULL");
  }
}

int CSoftwareLabor::fDetect() {
  m_pclSWList->fClearLinkedList();
  CSoftwareDetector* const detectors[kProductCount] = {m_pclWebLogic, m_pclJeus,    m_pclWebSphere, m_pclResin,
                                                       m_pclOracle,   m_pclUnisql,  m_pclSybase,    m_pclWebtoB,
                                                       m_pclIplanet,  m_pclTmax,    m_pclTuxedo};
  int result = -1;
  for (int k = 0; k < kProductCount; ++k) {
    const char* path = PathOf(*this, k);
    if (std::strcmp(path, "NULL") == 0) continue;
    CSoftwareDetector* d = detectors[k];
    d->fSetDirPath(path);
    if (kProducts[k].group == 1) {
      if (d->GetSoftwareInfo() != 1) continue;
      // Resin has no install time.
      m_pclSWList->fAddLinkedList(kProducts[k].row, d->ProductVersion(), d == m_pclResin ? "UNKNOWN" : d->InstallTime());
    } else {
      int version = -1;
      int installed = -1;
      if (d == m_pclWebtoB) {
        version = m_pclWebtoB->fGetProductVersion();
        installed = m_pclWebtoB->fGetInstallTime();
      } else if (d == m_pclIplanet) {
        version = m_pclIplanet->fGetProductVersion();
        installed = m_pclIplanet->fGetInstallTime();
      } else if (d == m_pclTmax) {
        version = m_pclTmax->fGetProductVersion();
        installed = m_pclTmax->fGetInstallTime();
      } else {
        version = m_pclTuxedo->fGetProductVersion();
        installed = m_pclTuxedo->fGetInstallTime();
      }
      m_pclSWList->fAddLinkedList(kProducts[k].row, version == 1 ? d->ProductVersion() : "UNKNOWN",
                                  installed == 1 ? d->InstallTime() : "UNKNOWN");
    }
    result = 1;
  }
  return result;
}

int CSoftwareLabor::fGtrInfoToVBList() {
  int i = 0;
  for (_ST_SW_INFO* r = m_pclSWList->fGetHeadNode(); r != nullptr; r = r->m_pstNext) {
    ++i;
    char oid[64];
    std::snprintf(oid, sizeof(oid), "%s.%d", kColumns[0], i);
    unsigned int index = static_cast<unsigned int>(i);
    fAddVBList(oid, D_VB_UNSIGNED32, sizeof(index), &index, 1);
    AddText(*this, kColumns[1], i, r->m_strSWName);
    AddText(*this, kColumns[2], i, r->m_strSWVer);
    AddText(*this, kColumns[3], i, r->m_strSWDate);
  }
  m_pclVBList->fQSort();
  return 1;
}

int CSoftwareLabor::fGetSoftPath_AddLink() {
  FILE* in = std::fopen(m_strResultName, "re");
  if (in == nullptr) {
    HOST_LOGE(LOG_ITEM_NONE, "4.25 fopen failed[%s]", "swfind.dat");
    return -1;
  }
  m_pclFileFindList->fFreeAll();
  char line[2048];
  while (std::fgets(line, sizeof(line), in) != nullptr) {
    // The line feed goes; a last line without one keeps its last character.
    const size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
    char* bar = std::strchr(line, '|');
    if (bar == nullptr) continue;
    *bar = '\0';
    m_pclFileFindList->fAddLinkedList(line, bar + 1);
  }
  std::fclose(in);
  return 1;
}

int CSoftwareLabor::fExeSoftCmd() {
  struct stat st;
  if (::stat(m_strResultName, &st) == 0 && fgClockNow() - st.st_mtime < 3800) {
    HOST_LOGN(LOG_ITEM_NONE, "cmd-skip");
    return 1;
  }
  HOST_LOGN(LOG_ITEM_NONE, "Software Command Execute");
  char key[64];
  std::snprintf(key, sizeof(key), "%s_swfind", fGetCode());
  if (g_pfnCmdSave != nullptr) g_pfnCmdSave(key, m_strSoftCmd);
  return 1;
}

int CSoftwareLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return CHostLabor::fCheckOIDIn(m_pclVBList, oid, rec, kColumns, sizeof(kColumns) / sizeof(kColumns[0]));
}

int CSoftwareLabor::fSetOID(CQapData*, int, int* count, CQapData*) {
  if (count != nullptr) *count = 0;
  return 0;
}
