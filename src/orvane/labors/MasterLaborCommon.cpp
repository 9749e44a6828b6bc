// The identifier look-up, the SET binding reader and the status event of the master's own
// labors.
#include "orvane/labors/MasterLaborCommon.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "common/FileIo.h"
#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "orvane/CDTCPManagerUnit.h"
#include "orvane/labors/MasterLaborLog.h"
#include "unit/CLaborAbstract.h"

int fgFindOwnOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  ST_VB_LNKLST_* found = nullptr;
  if (table == nullptr || oid == nullptr || table->fSearchOIDPosition(oid, &found) < 0 || found == nullptr) return 0;
  if (rec != nullptr) *rec = found;
  return 1;
}

void fgEnterInventoryText(CLaborAbstract* labor, const char* oid, const std::string& text) {
  char name[128];
  std::snprintf(name, sizeof(name), "%s", oid);
  if (text == "UNKNOWN") {
    labor->fAddVBList(name, D_VB_OCTETSTRING, 0, nullptr, 0);
    return;
  }
  labor->fAddVBList(name, D_VB_OCTETSTRING, static_cast<int>(text.size()), const_cast<char*>(text.c_str()), 1);
}

void fgTakeSetBinding(CQapData* request, int index, CQapData* reply, ST_SET_BINDING* vb) {
  vb->type = request->get_vb_value_info(index, &vb->length);
  // Numbers come as text longer than their encoded bytes: the buffer has room for any.
  vb->buffer.assign(static_cast<size_t>(vb->length > 0 ? vb->length : 0) + 64, '\0');
  char* value = vb->buffer.data();
  if (vb->type == D_VB_NPACKET) {
    int raw = 0;
    request->get_vb(index, vb->oid, sizeof(vb->oid), value, vb->buffer.size(), &raw);
    reply->set_vb_packet(vb->oid, value, raw);
    value[0] = '\0';
  } else {
    request->get_vb(index, vb->oid, sizeof(vb->oid), value, vb->buffer.size());
    reply->set_vb(vb->oid, vb->type, value);
  }
}

void fgMakeStatusEvent(CQapData* msg, const char* id, int level, const char* text) {
  char idText[128];
  char message[128];
  std::snprintf(idText, sizeof(idText), "%.127s", id != nullptr ? id : "");
  std::snprintf(message, sizeof(message), "%.127s", text != nullptr ? text : "");
  const long now = static_cast<long>(fgClockNow());
  msg->setPduType(D_PDU_EVENT);
  msg->setProcessID(1);
  msg->setManagerID(0);
  msg->setRequestID(static_cast<unsigned int>(now));
  msg->setSysTime(static_cast<int>(now));
  msg->setVersion(1);
  msg->setErrorStatus(0);
  msg->setErrorIndex(0);
  msg->set_vb("4.27.1.0", D_VB_OCTETSTRING, idText);
  msg->set_vb("4.27.2.0", D_VB_UNSIGNED32, std::to_string(static_cast<unsigned int>(level)).c_str());
  msg->set_vb("4.27.3.0", D_VB_OCTETSTRING, message);
  msg->makePacket();
}

bool fgHandToManagerKey(CDTCPManagerUnit* tmu, CQapData* msg, const char* key) {
  CVorMsg vor;
  const std::string command = std::string("SEND|MANAGER_KEY|") + (key != nullptr ? key : "");
  return tmu != nullptr && msg != nullptr && vor.fSetQapData(msg) == 1 &&
         vor.fSetCommand(command.c_str(), "TMU") >= 0 && tmu->fEventListen(&vor) == 1;
}

int fgSendToManagerKey(CDTCPManagerUnit* tmu, CQapData* msg, const char* key) {
  if (fgHandToManagerKey(tmu, msg, key)) {
    AML_LOGN("AgentMonitorLabor evsend TCP send success");
  } else {
    AML_LOGE("AgentMonitorLabor evsend TCP send failed");
  }
  return 1;
}

int fgSendStatusEvent(CConfManager* managers, const char* code, const char* id, int level, const char* text,
                      const std::function<int(CQapData*, const char*)>& send) {
  if (managers == nullptr) {
    AML_LOGE("%s AgentMonitorLabor open failed : ManagerInfo.conf is not found", code);
    return 0;
  }
  managers->fReFresh();
  CQapData msg;
  fgMakeStatusEvent(&msg, id, level, text);
  char shown[128];
  std::snprintf(shown, sizeof(shown), "%.127s", text != nullptr ? text : "");
  int result = 0;
  for (int n = 1; n <= 50; ++n) {
    char name[32];
    std::snprintf(name, sizeof(name), "MANAGER%d_KEY", n);
    const char* key = managers->fGetOpt(name);
    if (key == nullptr) continue;
    result = send(&msg, key);
    // The manager is not named: its key never reaches the log.
    if (result > 0) {
      AML_LOGE("CAgentMonitorLabor evsend send success[%s]", shown);
    } else {
      AML_LOGE("CAgentMonitorLabor evsend send failed[%s]", shown);
    }
  }
  return result;
}

int fgCheckTableOID(CVBList* table, const char* oid, const char* const* items, int count, ST_VB_LNKLST_** rec) {
  if (fgFindOwnOID(table, oid, rec) == 1) return 1;
  if (oid == nullptr) return -1;
  const size_t len = std::strlen(oid);
  for (int i = 0; i < count; ++i) {
    if (std::strncmp(items[i], oid, len) == 0) return 0;
  }
  return -1;
}

int fgMoveWhole(int in, mode_t mode, const char* from, const char* to, const char* tag) {
  if (::rename(from, to) == 0) return 1;
  if (errno != EXDEV) return 0;
  std::string copy;
  const int out = fgOpenPrivateTemp(to, tag, mode & 07777, false, &copy);
  if (out < 0) return 0;
  int ok = fgCopyFd(in, out);
  if (ok == 1 && ::fsync(out) != 0) ok = -1;
  if (::close(out) != 0) ok = -1;
  if (ok == 1 && ::rename(copy.c_str(), to) == 0) {
    ::unlink(from);
    return 1;
  }
  const int e = errno;
  ::unlink(copy.c_str());
  errno = e;
  return 0;
}
