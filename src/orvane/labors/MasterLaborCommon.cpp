// The identifier look-ups, the send to a manager by key and the SET binding reader of the
// master's own labors.
#include "orvane/labors/MasterLaborCommon.h"

#include <cstring>
#include <string>

#include "messaging/CQapData.h"
#include "messaging/CVorMsg.h"
#include "messaging/QapTypes.h"
#include "orvane/CDTCPManagerUnit.h"

int fgFindOwnOID(CVBList* table, const char* oid, ST_VB_LNKLST_** rec) {
  if (rec != nullptr) *rec = nullptr;
  ST_VB_LNKLST_* found = nullptr;
  if (table == nullptr || oid == nullptr || table->fSearchOIDPosition(oid, &found) < 0 || found == nullptr) return 0;
  if (rec != nullptr) *rec = found;
  return 1;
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

int fgCheckTableOID(CVBList* table, const char* oid, const char* const* items, int count, ST_VB_LNKLST_** rec) {
  if (fgFindOwnOID(table, oid, rec) == 1) return 1;
  if (oid == nullptr) return -1;
  const size_t len = std::strlen(oid);
  for (int i = 0; i < count; ++i) {
    if (std::strncmp(items[i], oid, len) == 0) return 0;
  }
  return -1;
}

bool fgSendToManagerKey(CDTCPManagerUnit* unit, CQapData* msg, const char* key) {
  CVorMsg vor;
  const std::string command = std::string("SEND|MANAGER_KEY|") + (key != nullptr ? key : "");
  return unit != nullptr && msg != nullptr && vor.fSetQapData(msg) == 1 && vor.fSetCommand(command.c_str(), "TMU") >= 0 &&
         unit->fEventListen(&vor) == 1;
}
