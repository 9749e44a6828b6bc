// CLogRegexLabor: construction, the SET of an item, the expression check and the lookup of
// the labor's identifiers.
#include "labors/logmon/CLogRegexLabor.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CommonUtil.h"
#include "common/ProcessFlags.h"
#include "labors/logmon/LogMonLog.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "unit/QapBinding.h"

namespace {

// Bindings one SET reads at most.
constexpr int kSetBindings = 3;
// The longest index text a SET may carry.
constexpr size_t kIndexTextMax = 127;
// The longest expression and sample line of a check.
constexpr size_t kCheckExpressionMax = 255;
constexpr size_t kCheckSampleMax = 1023;

// The identifiers the labor knows: the item columns and the four SET items.
const char* const kKnownItems[] = {"4.58.1.1", "4.58.1.2", "4.58.1.3", "4.58.1.4", "4.58.1.5",
                                   "4.58.1.6", "4.58.2.0", "4.58.3.0", "4.58.4.0", "4.58.5.0"};
// A leading part of a known item answers 0 up to this length (as "4.58" and "4.58.1").
constexpr size_t kKnownPrefixMax = 8;

int TypeCode(char type) { return static_cast<int>(static_cast<unsigned char>(type)); }

void SetResult(char* result, const char* text) { std::snprintf(result, 1024, "%s", text); }

// How this labor follows its logs: no date-string or date-command check, its own clock reading,
// the short log lines of the name conversion.
LogFollowOptions RegexFollowOptions(std::atomic<long long>* localTime) {
  LogFollowOptions options;
  options.m_bCheckDate = false;
  options.m_bShortNameLog = true;
  options.m_pLocalTime = localTime;
  return options;
}

}  // namespace

CLogRegexLabor::CLogRegexLabor() : m_clFollow(RegexFollowOptions(&m_nLocalTime)) {
  fSetCode("4.58");
  m_nGatherType = 1;
  fSetWevChkFlag(1);
  std::memcpy(m_strSplit[0], "\x03\x1f|", 4);
  std::memcpy(m_strSplit[1], "\x03\x1f~", 4);
  if (getcwd(m_strCurrentDir, sizeof(m_strCurrentDir)) == nullptr) m_strCurrentDir[0] = '\0';
}

CLogRegexLabor::~CLogRegexLabor() {
  m_bStop.store(true, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(m_mtxHand);
    ++m_nGeneration;
  }
  for (std::thread& t : m_vThreads) {
    if (t.joinable()) t.join();
  }
  delete m_pclQapData;
  for (char* text : m_LogSetAddList) delete[] text;
  fLogRegexRelease();
}

CLogRegexLabor::ItemKey CLogRegexLabor::fItemKey(int index) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d", index);
  return ItemKey(ELFHash(text), index);
}

int CLogRegexLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  if (oid == nullptr) return -1;
  ST_VB_LNKLST_* found = nullptr;
  if (m_pclVBList->fSearchOIDPosition(oid, &found) >= 0 && found != nullptr) {
    if (rec != nullptr) *rec = found;
    return 1;
  }
  const size_t len = std::strlen(oid);
  for (const char* item : kKnownItems) {
    if (std::strcmp(item, oid) == 0) return 0;
    if (len <= kKnownPrefixMax && std::strncmp(item, oid, len) == 0 && item[len] == '.') return 0;
  }
  return -1;
}

int CLogRegexLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  if (request == nullptr || count == nullptr || reply == nullptr) {
    LOGMON_LOGE("fSetOID SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
                static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  LOGMON_LOGN("SET event received");
  unsigned int action = 0;
  int valid = 0;
  int consumed = 0;
  bool check = false;
  bool indexTooLong = false;
  std::string indexText;
  std::string itemText;
  for (int i = pos; i < pos + kSetBindings; ++i) {
    const QapBinding binding = fgReadQapBinding(request, i);
    const char type = binding.type;
    if (type == D_QAP_NO_VB) break;
    const char* oid = binding.oid;
    const std::string& text = binding.value;
    const int length = binding.length;
    LOGMON_LOGN("fSetOID oid check [%d(%d + %d)] : oid[%s], type[%d], value[%s], flag[%d]", i, pos, consumed, oid,
                TypeCode(type), text.c_str(), valid);
    if (g_nPrint == 1) {
      std::fprintf(stderr, "[%s]fSetOID oid check [%d(%d + %d)] : oid[%s], type[%d], value[%s], flag[%d]\n",
                   fGetCode(), i, pos, consumed, oid, TypeCode(type), text.c_str(), valid);
    }
    const std::string item(oid, strnlen(oid, 8));
    if (item == "4.58.2.0") {
      ++consumed;
      if (type == D_VB_UNSIGNED32) {
        action = static_cast<unsigned int>(std::strtoul(text.c_str(), nullptr, 10));
        ++valid;
        reply->set_vb(oid, type, text.c_str());
      } else if (type == D_VB_NULL) {
        valid = 0;
      } else {
        LOGMON_LOGE(
            "fSetOID SET failed : index[%d], logregex action type vaule type[D_VB_UNSIGNED32:%d] is error(request "
            "value type[%d])",
            i, TypeCode(D_VB_UNSIGNED32), TypeCode(type));
        valid = 0;
        break;
      }
    } else if (item == "4.58.3.0" || item == "4.58.4.0") {
      ++consumed;
      const bool isIndex = item == "4.58.3.0";
      if (type == D_VB_OCTETSTRING) {
        if (!text.empty()) {
          ++valid;
          if (isIndex) {
            indexText = text;
            if (text.size() > kIndexTextMax) indexTooLong = true;
          } else {
            itemText = text;
          }
        }
        reply->set_vb(oid, type, text.c_str());
      } else if (type != D_VB_NULL) {
        if (g_nPrint == 1) {
          std::fprintf(stderr, isIndex ? "item check flag type set failed value err -> %d\n"
                                       : "item check flag pattern set failed value err -> %d\n",
                       TypeCode(type));
        }
        LOGMON_LOGE("fSetOID SET failed : index[%d], logregex %s vaule type[D_VB_OCTETSTRING:%d] is error(request "
                    "value type[%d])",
                    i, isIndex ? "index list" : "monitor item", TypeCode(D_VB_OCTETSTRING), TypeCode(type));
        valid = 0;
        break;
      }
    } else if (item == "4.58.5.0") {
      ++consumed;
      check = true;
      if (type == D_VB_OCTETSTRING) {
        char result[1024] = {};
        if (length <= 0) {
          SetResult(result, "Validation messages of regular expression size is zero.");
        } else if (text.empty()) {
          SetResult(result, "Validation messages of regular expression is NULL.");
        } else {
          LOGMON_LOGN("GETOID[%s]", oid);
          // The value may hold zero bytes only past its text; the check reads the text.
          fRegexCheck(text.c_str(), result);
        }
        reply->set_vb(oid, D_VB_OCTETSTRING, result);
      } else {
        if (g_nPrint == 1) std::fprintf(stderr, "item check flag pattern set failed value err -> %d\n", TypeCode(type));
        LOGMON_LOGE(
            "fSetOID SET failed : index[%d], logregex check type[D_VB_OCTETSTRING:%d] is error(request value "
            "type[%d])",
            i, TypeCode(D_VB_OCTETSTRING), TypeCode(type));
        break;
      }
    } else {
      break;
    }
  }
  *count = consumed;
  if (check) return 1;
  if (valid < kSetBindings || indexTooLong) {
    if (indexTooLong) LOGMON_LOGE("fSetOID SET failed : index text longer than %zu characters", kIndexTextMax);
    LOGMON_LOGE("fSetOID oid count no match");
    reply->setErrorStatus(0);
    reply->setErrorIndex(0);
    reply->set_vb("4.58.2.0", D_VB_NULL, "");
    reply->set_vb("4.58.3.0", D_VB_NULL, "");
    reply->set_vb("4.58.4.0", D_VB_NULL, "");
    return -1;
  }
  const int index = std::atoi(indexText.c_str());
  m_nSyncFlag = 1;
  if (action == 2) {
    m_LogSetDelList.push_back(index);
  } else {
    char* copy = new char[itemText.size() + 1];
    std::memcpy(copy, itemText.c_str(), itemText.size() + 1);
    m_LogSetAddList.push_back(copy);
    char oid[64];
    std::snprintf(oid, sizeof(oid), "4.58.1.7.%d", index);
    if (m_pclVBList->fSearchOIDPosition(oid, nullptr) < 0) {
      const unsigned int loaded = 2;
      fAddVBList(oid, D_VB_UNSIGNED32, sizeof(loaded), const_cast<unsigned int*>(&loaded), 3);
    }
    m_pclVBList->fQSort();
  }
  m_nSyncFlag = 0;
  return 1;
}

int CLogRegexLabor::fRegexCheck(const char* text, char* result) {
  const char* split = text != nullptr ? std::strstr(text, m_strSplit[0]) : nullptr;
  if (split == nullptr) {
    LOGMON_LOGE("fRegexCheck regex null(Nstrstrtok)");
    SetResult(result, "Regular expression validation separator is incorrect.");
    return -1;
  }
  const std::string expression(text, static_cast<size_t>(split - text));
  const char* sample = split + std::strlen(m_strSplit[0]);
  const size_t sampleLength = std::strlen(sample);
  if (expression.size() > kCheckExpressionMax || sampleLength > kCheckSampleMax) {
    LOGMON_LOGE("fRegexCheck pcre_compile fail[%.255s][too long]", expression.c_str());
    SetResult(result, "Regular expression compile fail(too long).");
    return -1;
  }
  CLogRegex regex;
  if (regex.fCompile(expression.data(), expression.size()) != 1) {
    if (g_nPrint == 1) {
      std::fprintf(stderr, "ERROR: Could not compile '%s': %s\n", expression.c_str(), regex.fGetError().c_str());
    }
    LOGMON_LOGE("fRegexCheck pcre_compile fail[%s][%s]", expression.c_str(), regex.fGetError().c_str());
    std::snprintf(result, 1024, "Regular expression compile fail(%s).", regex.fGetError().c_str());
    return -1;
  }
  if (regex.fGetJitFailed()) {
    LOGMON_LOGN("fRegexCheck jit compile fail[%s][%s], interpreted", expression.c_str(), regex.fGetError().c_str());
  }
  CLogRegexBlock block;
  const int rc = regex.fMatch(sample, sampleLength, block.fGet());
  if (rc >= 0) {
    SetResult(result, "TRUE");
    return 1;
  }
  SetResult(result, "Regular expression execution fail.");
  const char* why = CLogRegex::fMatchErrorText(rc);
  switch (CLogRegex::fMatchErrorKind(rc)) {
    case 0:
      ORV_LOG(LOG_DEBUG, LOG_DEBUG, LOG_MOD_LAB, LOG_ITEM_LAB(16), "fRegexCheck pcre_exec(%s)", why);
      break;
    case 1:
      if (rc == PCRE2_ERROR_BADMAGIC || rc == PCRE2_ERROR_BADMODE) {
        LOGMON_LOGE("[%s]fRegexCheck pcre_exec(%s)", fGetCode(), why);
      } else {
        LOGMON_LOGE("fRegexCheck pcre_exec(%s)", why);
      }
      break;
    default:
      LOGMON_LOGN("fRegexCheck pcre_exec(%s)", why);
      break;
  }
  return -1;
}
