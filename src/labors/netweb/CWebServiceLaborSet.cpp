// CWebServiceLabor: the job SET: reading the binding, then the add, update or delete of a job
// and the start of its thread.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "common/Clock.h"
#include "labors/host/HostLaborLog.h"
#include "labors/netweb/CWebServiceLabor.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/QapBinding.h"

#define WEB_LOGN(...) HOST_LOGN(LOG_ITEM_LAB(43), __VA_ARGS__)
#define WEB_LOGE(...) HOST_LOGE(LOG_ITEM_LAB(43), __VA_ARGS__)

namespace {

constexpr const char* kJobColumn = "4.43.1.1";
constexpr int kFlagTries = 1000;
constexpr long kSearchStepUs = 50000;
constexpr long kFlagStepUs = 5000;
constexpr size_t kJobStringMax = 1023;

int TypeCode(char type) { return static_cast<int>(static_cast<unsigned char>(type)); }

// Copies text into a fixed field (the caller checked that it fits).
void Copy(char* field, size_t size, const std::string& text) { std::snprintf(field, size, "%s", text.c_str()); }

}  // namespace

// The fields of one job string.
struct CWebServiceLabor::SetJob {
  unsigned index = 0;
  bool remove = false;
  int type = 0;
  std::string origin, pattern, config, instance, chains;

  // Writes the job's definition (type and strings) into its record; the widths were checked.
  void fInto(_ST_QOD_JOB_INFO* r) const {
    r->m_nWebType = type;
    Copy(r->m_strOriginMsg, sizeof(r->m_strOriginMsg), origin);
    Copy(r->m_strLogPattern, sizeof(r->m_strLogPattern), pattern);
    Copy(r->m_strConfigPath, sizeof(r->m_strConfigPath), config);
    Copy(r->m_strInstance, sizeof(r->m_strInstance), instance);
    Copy(r->m_strChains, sizeof(r->m_strChains), chains);
  }
};

int CWebServiceLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) return -1;
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  *count = 0;
  const QapBinding binding = fgReadQapBinding(request, pos);
  if (binding.type == D_QAP_NO_VB) return 0;
  const char* oid = binding.oid;
  if (std::strncmp(oid, kJobColumn, std::strlen(kJobColumn)) != 0) return 0;
  // The index is the number after the last dot; the identifier must be exactly the column, a
  // dot and that number written plainly (no sign, blank, leading zero or value past 32 bits).
  const unsigned long parsed = std::strtoul(std::strrchr(oid, '.') + 1, nullptr, 10);
  const unsigned index = parsed > 0xFFFFFFFFUL ? 0U : static_cast<unsigned>(parsed);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "%s.%u", kJobColumn, index);
  if (std::strcmp(oid, expected) != 0) {
    WEB_LOGE("%s labor SET failed : index[%d], request set fault file name oid index[%s] is not equal file name oid "
             "index[%s] error.",
             fGetCode(), pos, oid, expected);
    return 0;
  }
  if (binding.type != D_VB_OCTETSTRING) {
    WEB_LOGE("%s labor SET failed : index[%d], file name vaule type[D_VB_OCTETSTRING:%d] is error(request value "
             "type[%d])",
             fGetCode(), pos, TypeCode(D_VB_OCTETSTRING), TypeCode(binding.type));
    return 0;
  }
  SetJob set;
  set.index = index;
  set.origin = binding.value;
  std::string fields[7];
  {
    size_t at = 0;
    for (int n = 1; n <= 6; ++n) {
      const size_t sep = set.origin.find(D_WEB_COL_SEP, at);
      fields[n] = set.origin.substr(at, sep == std::string::npos ? std::string::npos : sep - at);
      if (sep == std::string::npos) break;
      at = sep + std::strlen(D_WEB_COL_SEP);
    }
  }
  set.remove = fields[2].find("__NULL__") != std::string::npos;
  if (!set.remove) {
    set.type = std::atoi(fields[2].c_str());
    set.pattern = fields[3];
    set.config = fields[4];
    set.instance = fields[5];
    set.chains = fields[6];
    // Widths of the job record: a value that does not fit is refused rather than cut.
    const _ST_QOD_JOB_INFO* r = nullptr;
    const struct {
      int field;
      size_t length, width;
    } widths[] = {{0, set.origin.size(), sizeof(r->m_strOriginMsg)},
                  {3, set.pattern.size(), sizeof(r->m_strLogPattern)},
                  {4, set.config.size(), sizeof(r->m_strConfigPath)},
                  {5, set.instance.size(), sizeof(r->m_strInstance)},
                  {6, set.chains.size(), sizeof(r->m_strChains)}};
    for (const auto& w : widths) {
      if (w.length >= w.width) {
        WEB_LOGE("%s labor SET failed : index[%d], job string field[%d] of %zu bytes is longer than %zu bytes",
                 fGetCode(), pos, w.field, w.length, w.width - 1);
        return 0;
      }
    }
  } else if (set.origin.size() > kJobStringMax) {
    WEB_LOGE("%s labor SET failed : index[%d], job string of %zu bytes is longer than %zu bytes", fGetCode(), pos,
             set.origin.size(), kJobStringMax);
    return 0;
  }
  reply->set_vb(oid, D_VB_OCTETSTRING, "OK");
  *count = 1;

  // The live job with the index; stopping records are passed over (a SET adds a new job).
  CWebJob* found = nullptr;
  for (CWebJob* job : m_vSlots) {
    if (job == nullptr) continue;
    job->fWaitClear(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, kFlagTries, kSearchStepUs);
    std::lock_guard<std::mutex> lock(job->m_mtxInfo);
    if (job->m_stInfo.m_nThreadExitFlag != 0 && job->m_stInfo.m_nIndex == index) {
      found = job;
      break;
    }
  }
  if (set.remove) {
    if (found == nullptr) {
      WEB_LOGN("JOB_INFO [%u] already deleted", index);
      return 1;
    }
    return fSetDelete(found, index);
  }
  if (found != nullptr) return fSetUpdate(found, set);
  return fSetAdd(set);
}

int CWebServiceLabor::fSetDelete(CWebJob* job, unsigned index) {
  job->fWaitClear(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, kFlagTries, kFlagStepUs);
  {
    std::lock_guard<std::mutex> lock(job->m_mtxInfo);
    job->m_stInfo.m_nThreadExitFlag = 0;
    job->m_stInfo.m_nMainUseFlag = 0;
  }
  char oid[64];
  std::snprintf(oid, sizeof(oid), "4.43.1.1.%u", index);
  m_pclVBList->fDeleteNode(oid);
  std::snprintf(oid, sizeof(oid), "4.43.1.2.%u", index);
  m_pclVBList->fDeleteNode(oid);
  WEB_LOGN("JOB_INFO [%u] delete", index);
  return 1;
}

int CWebServiceLabor::fSetUpdate(CWebJob* job, const SetJob& set) {
  job->fWaitClear(&_ST_QOD_JOB_INFO::m_nThreadUseFlag, kFlagTries, kFlagStepUs);
  {
    std::lock_guard<std::mutex> lock(job->m_mtxInfo);
    _ST_QOD_JOB_INFO& r = job->m_stInfo;
    r.m_nMainUseFlag = 1;
    if (set.origin == r.m_strOriginMsg) {
      r.m_nMainUseFlag = 0;
      WEB_LOGN("JOB_INFO [%u] update_noneed", set.index);
      return 1;
    }
    set.fInto(&r);
    r.m_lOffSet = 0;
    r.m_nThreadFirstFlag = 0;
    r.m_nGatherFirstFlag = 0;
    ++job->m_nGeneration;
    r.m_nMainUseFlag = 0;
  }
  char oid[64];
  std::snprintf(oid, sizeof(oid), "4.43.1.1.%u", set.index);
  fPutVBList(oid, D_VB_OCTETSTRING, static_cast<int>(set.origin.size()), const_cast<char*>(set.origin.c_str()), 1);
  WEB_LOGN("JOB_INFO [%u] update", set.index);
  return 1;
}

int CWebServiceLabor::fSetAdd(const SetJob& set) {
  int slot = -1;
  for (size_t i = 0; i < m_vSlots.size(); ++i) {
    if (m_vSlots[i] == nullptr) {
      slot = static_cast<int>(i);
      break;
    }
  }
  if (slot < 0) {
    WEB_LOGE("qod add limit [%zu]", m_vSlots.size());
    WEB_LOGE("fSetOID unknown job");
    return 0;
  }
  auto* job = new CWebJob;
  _ST_QOD_JOB_INFO& r = job->m_stInfo;
  fWebJobInit(&r, set.index, slot, fgClockNow());
  set.fInto(&r);
  r.vpWebServiceLabor = this;
  job->m_pCodes = m_pCodes;
  job->m_strBinDir = m_strBinDir;
  job->m_nLogSleepCount = m_nLogSleepCount;
  job->m_nFormatSeq = m_nFormatSeq;
  m_vSlots[static_cast<size_t>(slot)] = job;
  WEB_LOGN("JOB ADD idx[%d], jobidx[%u]", slot, set.index);
  m_nTAVWorkFlag = 1;
  const int result = fStartThread(job);
  char oid[64];
  std::snprintf(oid, sizeof(oid), "4.43.1.1.%u", set.index);
  fPutVBList(oid, D_VB_OCTETSTRING, static_cast<int>(set.origin.size()), const_cast<char*>(set.origin.c_str()), 1);
  std::snprintf(oid, sizeof(oid), "4.43.1.2.%u", set.index);
  fPutVBList(oid, D_VB_OCTETSTRING, 0, const_cast<char*>(""), 2);
  m_pclVBList->fQSort();
  return result;
}

int CWebServiceLabor::fStartThread(CWebJob* job) {
  try {
    std::thread(vgQODCmdTh, job).detach();
  } catch (const std::system_error& e) {
    WEB_LOGE("Thread Creation Failed[%d]", e.code().value());
    return 0;
  }
  job->m_nThreadStarted.store(1, std::memory_order_release);
  WEB_LOGN("Thread Creation success index[%d]", job->m_stInfo.m_nThreadIndex);
  return 1;
}
