// The configuration download of the virtual-agent thread: the request, the wait for the
// answer, its reading, the result files, and either the restart after a new agent key or the
// result post with the wait for the server's reply.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/CommonUtil.h"
#include "common/FileIo.h"
#include "orvane/CConfigAnswer.h"
#include "orvane/CDUnitManagerUnit.h"
#include "orvane/OrvaneConf.h"
#include "orvane/OrvaneGlobals.h"
#include "orvane/VAgentCommon.h"
#include "unit/UnitLog.h"

using namespace vagent;

namespace {
// Polls for a file before it counts as missing, result-post tries, seconds between tries.
constexpr int kPolls = 60;
constexpr int kPostTries = 3;
constexpr long kRetryWaitUs = 5 * kSecondUs;

// Replaces path whole with text (no line end), mode 0644. 1, or -1 (logged).
int WriteResult(const char* path, const std::string& text) {
  if (fgReplaceFile(path, "_", text.data(), text.size(), 0644, false, false) == 1) return 1;
  ORV_UNI_LOGE("result file %s not written : %s", path, std::strerror(errno));
  return -1;
}
}  // namespace

void CDUnitManagerUnit::fSetOrvaneKey(const char* key) {
  std::snprintf(m_strOrvaneKey, sizeof(m_strOrvaneKey), "%s", key != nullptr ? key : "");
}

int CDUnitManagerUnit::fConfpull(const char* pmvm, const char* pmType, int tmpChk) {
  const std::string request = std::string(kRunto) + " 60 ../../utils/RENEWER/Confpull " +
                              fgShellWord(m_strConfFileName) + " " + fgShellWord(pmvm) + " " + fgShellWord(pmType);
  int result = 0;
  int keyFound = 0;
  if (g_nResultpostCheck == 0) {
    if (tmpChk != 3) {
      ::unlink(kConfigInfo);
      fQueueCommand("ORVANE_Confpull", request);
      ORV_UNI_LOGE("system command execute : %s", request.c_str());
    }
    // The answer: one look per call once the first attempt of the run is over, else a
    // blocking wait.
    ORV_UNI_LOGE("config info down file checking...(try:%d) : %s", g_nTmpChkCnt, kConfigInfo);
    if (!fVAgentSleep(kSecondUs)) return 0;
    if (g_nRenewerFirstFlag == 1) {
      if (::access(kConfigInfo, F_OK) != 0) {
        ORV_UNI_LOGE("config info down file checked - not found : %s", kConfigInfo);
        if (g_nTmpChkCnt + 1 < kPolls) {
          ++g_nTmpChkCnt;
          return 3;
        }
      }
      g_nTmpChkCnt = 0;
    } else {
      WaitForFile(this, kConfigInfo, kPolls + 1);
    }
    if (fVAgentStopping()) return 0;

    // The reading, with fresh result lists.
    ::unlink(kResultCode);
    ::unlink(kResultMsg);
    CConfManager* conf = fVAgentConf();
    const char* type = conf != nullptr ? conf->fGetOpt("VAGENT_TYPE") : nullptr;
    const int vagentType = type != nullptr ? fgConfNumber(type) : 0;
    g_nMarestartFlag = 0;
    CConfigAnswer answer(this, pmvm, vagentType);
    FILE* fp = std::fopen(kConfigInfo, "re");
    if (fp == nullptr) {
      g_nRenewerFirstFlag = 1;
      return 0;
    }
    answer.fRead(fp);
    ORV_UNI_LOGE("while end");
    std::fclose(fp);
    keyFound = answer.m_nKeyFound;
    if (g_nMarestartFlag != 1) {
      answer.fQueueRoutes();
      if (keyFound == 0) {
        ORV_UNI_LOGE("Master agent key param not found.");
        answer.fAddFailure("10", "Master agent key setting fail");
        ORV_UNI_LOGE("Config down request - response not received.)");
      }
      if (answer.m_strCodes.empty()) {
        answer.m_strCodes = "00";
        answer.m_strMsgs = "Success";
      }
      WriteResult(kResultCode, answer.m_strCodes);
      WriteResult(kResultMsg, answer.m_strMsgs);
      ::unlink(kResultSend);
    }
    if (keyFound == 0) {
      g_nRenewerFirstFlag = 1;
      return 0;
    }
  }

  // A new agent key: the master restarts with it, and the restarted master reports.
  if (g_nMarestartFlag == 1) {
    g_nMarestartFlag = 0;
    const std::string restart = "../../utils/RENEWER/Marestart ../../";
    fQueueCommand("ORVANE_Marestart", restart);
    ORV_UNI_LOGE("agent restart sucess(command:%s)", restart.c_str());
    g_nRenewerFirstFlag = 1;
    return 1;
  }

  // The result post: up to three tries, each waiting for the server's reply, counted across
  // calls (a try that answered 3 goes on at the next call).
  result = 1;
  const std::string post = std::string(kRunto) + " 60 ../../utils/RENEWER/Resultpost " +
                           fgShellWord(m_strConfFileName) + " " + fgShellWord(pmvm);
  while (g_nResultpostTries < kPostTries) {
    if (g_nResultpostCheck == 0) {
      fQueueCommand("ORVANE_Resultpost", post);
      ORV_UNI_LOGE("system command execute : %s", post.c_str());
    }
    ORV_UNI_LOGE("config info result send file checking...(try:%d) : %s", g_nResultpostTry, kResultSend);
    bool found = false;
    if (g_nRenewerFirstFlag == 1) {
      found = ::access(kResultSend, F_OK) == 0;
      if (!found) {
        ORV_UNI_LOGE("config info result send file checked(try:%d, %d) - not found : %s", g_nResultpostTry,
                     g_nResultpostCheck, kResultSend);
        ++g_nResultpostTry;
        if (g_nResultpostTry < kPolls) {
          g_nResultpostCheck = 1;
          return 3;
        }
      }
    } else {
      for (int look = 1; look <= kPolls && !found; ++look) {
        found = ::access(kResultSend, F_OK) == 0;
        if (found) break;
        ORV_UNI_LOGE("config info result send file checked - not found : %s", kResultSend);
        ++g_nResultpostTry;
        if (!fVAgentSleep(kSecondUs)) return 0;
      }
    }
    if (found) break;
    ++g_nResultpostTries;
    ORV_UNI_LOGE("config info result send re-try...(%d)", g_nResultpostTries);
    g_nResultpostTry = 0;
    // The next try posts again.
    g_nResultpostCheck = 0;
    if (!fVAgentSleep(kRetryWaitUs)) return 0;
    ORV_UNI_LOGE("Result Send failed [re-try cnt : %d, checked result : %d]", g_nResultpostTries, 0);
  }
  if (fResultpostCheck(pmvm) == 1) {
    ORV_UNI_LOGE("Result Send success[try cnt : %d]", g_nResultpostTry);
  } else {
    ORV_UNI_LOGE("Result Send failed [try cnt : %d]", g_nResultpostTry);
  }
  g_nResultpostCheck = 0;
  g_nResultpostTry = 0;
  g_nResultpostTries = 0;
  const std::string typeLine = ConfsetLine("VAGENT_TYPE=2");
  fQueueCommand("ORVANE_Confset_VT", typeLine);
  ORV_UNI_LOGE("vagent type setting sucess(command:%s)", typeLine.c_str());
  g_nRenewerFirstFlag = 1;
  return result;
}
