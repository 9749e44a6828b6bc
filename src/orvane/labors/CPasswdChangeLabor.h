// CPasswdChangeLabor: labor "2.13", the password change labor: a local user's new password,
// set by pwdchange.sh, which gets it on its standard input.
#pragma once

#include <string>

#include "unit/CLaborAbstract.h"

class CQapData;

// Result file pwdchange.sh leaves, seen from the master's bin folder.
constexpr char D_PWD_RESULT_EXIT[] = "../aproc/shell/pwd_result.exit";

// Owns nothing beyond the base; its table stays empty and it keeps no password past a call.
// Main thread only.
class CPasswdChangeLabor : public CLaborAbstract {
 public:
  // Code "2.13", gather type 0.
  CPasswdChangeLabor();

  // Gather nothing: 1.
  int fTAVGatherStart(CQapData* msg) override;
  int fINVGatherStart(CQapData* msg) override;
  // Never 1 (empty table); 0 for "2.13.1.0", "2.13.2.0" or a leading part of either; -1
  // otherwise.
  int fCheckOID(char* oid, ST_VB_LNKLST_** rec) override;
  // Takes up to two bindings, "2.13.1.0" (user) and "2.13.2.0" (password), OCTET STRING, in
  // either order, each answered unchanged in reply. With both non-empty, the result of
  // fPasswdChange; 0 when one is missing or empty or a binding is wrongly typed (nothing
  // run); -1 for a RESPONSE or a missing argument.
  int fSetOID(CQapData* request, int pos, int* count, CQapData* reply) override;

  // Checks the values (user 1-255 bytes, no ":" or control character, not beginning with
  // "-"; password 1-255 bytes without a line feed; never cut), removes the result file and
  // runs pwdchange.sh under the timed runner with the user as its argument (no shell) and the
  // password as one line on its standard input; no log line shows the password. The number
  // the script left in the result file, 0 read as 1 (-1 is its failure); 0 when a check
  // failed (nothing run) or the file is missing or holds no line.
  int fPasswdChange(const std::string& user, const std::string& password);

  char m_strLogMsg[1024] = {};
};
