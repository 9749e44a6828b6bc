// CPasswdChangeLabor: the SET of a user's password and the script that sets it.
#include "orvane/labors/CPasswdChangeLabor.h"

#include <cstring>

#include "common/DebugDetail.h"
#include "messaging/CQapData.h"
#include "messaging/QapTypes.h"
#include "orvane/labors/AdminLaborCommon.h"
#include "orvane/labors/MasterLaborCommon.h"
#include "orvane/labors/MasterLaborLog.h"

namespace {

const char kSource[] = "CPasswdChangeLabor.cpp";
const char kRunto[] = "../../utils/ETC/Runto";
const char kScript[] = "./shell/LINUX/pwdchange.sh";
const char* const kOids[2] = {"2.13.1.0", "2.13.2.0"};
// Longest user name and password (the fields less their ending zero).
constexpr size_t kFieldMax = 255;

// 1 when user may name an account and be handed on: 1-255 bytes, no ":" (the field mark of
// the account files) or control character, not beginning with "-" (an option).
bool UserText(const std::string& user) {
  if (user.empty() || user.size() > kFieldMax || user[0] == '-') return false;
  for (const char ch : user) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ':' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

CPasswdChangeLabor::CPasswdChangeLabor() {
  fSetCode("2.13");
  m_nGatherType = 0;
}

int CPasswdChangeLabor::fTAVGatherStart(CQapData*) { return 1; }
int CPasswdChangeLabor::fINVGatherStart(CQapData*) { return 1; }

int CPasswdChangeLabor::fCheckOID(char* oid, ST_VB_LNKLST_** rec) {
  return fgCheckTableOID(m_pclVBList, oid, kOids, 2, rec);
}

int CPasswdChangeLabor::fSetOID(CQapData* request, int pos, int* count, CQapData* reply) {
  static const char kFunc[] = "fSetOID";
  ORV_DEBUG_STEP(5720, kSource, kFunc);
  if (request == nullptr || count == nullptr || reply == nullptr) {
    PWC_LOGE("SET failed : arg error(recv qapdata : %p, count buffer : %p, send qapdata : %p)",
             static_cast<void*>(request), static_cast<void*>(count), static_cast<void*>(reply));
    return -1;
  }
  if (request->getPduType() == D_PDU_RESPONSE) return -1;
  PWC_LOGN("SET Event start");
  std::string user;
  std::string password;
  const ST_ADMIN_ITEM items[2] = {{kOids[0], &user}, {kOids[1], &password}};
  const int walked = fgWalkAdminSet(request, pos, 2, items, 2, reply, count, [](int index, int item, char type) {
    if (item == 0) {
      PWC_LOGE("SET failed : index[%d], user name value type [D_VB_OCTETSTRING:%d] is error(request value type[%d])",
               index, static_cast<unsigned char>(D_VB_OCTETSTRING), static_cast<unsigned char>(type));
    } else {
      PWC_LOGE("SET failed : index[%d], passwd vaule type[D_VB_OCTETSTRING:%d] is error(request value type[%d])",
               index, static_cast<unsigned char>(D_VB_OCTETSTRING), static_cast<unsigned char>(type));
    }
  });
  // Both values are needed: a SET with only one of them changes nothing and says so.
  int result = 0;
  if (walked == 1 && !user.empty() && !password.empty()) {
    ORV_DEBUG_STEP(5721, kSource, kFunc);
    result = fPasswdChange(user, password);
  } else if (walked == 1) {
    PWC_LOGE("SET failed : user name and password are both needed");
  }
  fgWipe(&password);
  PWC_LOGN("set-oid end(%d)", result);
  return result;
}

int CPasswdChangeLabor::fPasswdChange(const std::string& user, const std::string& password) {
  static const char kFunc[] = "fPasswdChange";
  ORV_DEBUG_STEP(5730, kSource, kFunc);
  if (user.empty() || password.empty()) return 0;
  if (!UserText(user)) {
    PWC_LOGE("password change failed : user name is refused(1-%zu bytes, no ':', control character or leading '-')",
             kFieldMax);
    return 0;
  }
  if (password.size() > kFieldMax || password.find('\n') != std::string::npos) {
    PWC_LOGE("password change failed : password is refused(1-%zu bytes, no line feed)", kFieldMax);
    return 0;
  }
  // Only what this run writes counts: a result left by an earlier run is removed first.
  if (fgClearScriptResult(D_PWD_RESULT_EXIT) != 1) {
    PWC_LOGE("password change failed : old result file(%s) can't be removed", D_PWD_RESULT_EXIT);
    return 0;
  }
  const char* const argv[] = {kRunto, "60", kScript, user.c_str(), nullptr};
  fgRunSerialised(
      argv,
      [&] {
        PWC_LOGN("system command(%s 60 %s %s <password>)execute waiting.....", kRunto, kScript, user.c_str());
      },
      [&] { PWC_LOGN("system command execute : %s 60 %s %s <password>", kRunto, kScript, user.c_str()); }, &password);
  long number = 0;
  if (fgReadScriptResult(D_PWD_RESULT_EXIT, &number) != 1) {
    PWC_LOGE("password change failed : no result(%s)", D_PWD_RESULT_EXIT);
    return 0;
  }
  return static_cast<int>(number);
}
