// CAbstractUnitIF: unit registry and path routing.
#include "unit/CAbstractUnitIF.h"

#include <cstring>

#include "common/CObjectBuffer.h"
#include "common/LogCall.h"
#include "messaging/CVorMsg.h"
#include "unit/UnitLog.h"

CAbstractUnitIF::CAbstractUnitIF() : m_pclObjectBuffer(new CObjectBuffer()) {}

CAbstractUnitIF::~CAbstractUnitIF() { delete m_pclObjectBuffer; }

int CAbstractUnitIF::fAddUnit(const char* code, CAbstractUnitIF* unit) {
  if (m_pclObjectBuffer == nullptr || unit == nullptr || code == nullptr) {
    ORV_UNI_LOGE("Add unit failed : input argument null");
    return 0;
  }
  if (m_pclObjectBuffer->fObjectPut(code, unit) == 0) {
    ORV_UNI_LOGE("Add unit failed : input argument null");
    return 0;
  }
  return 1;
}

int CAbstractUnitIF::fEventListen(CVorMsg* msg) {
  const char* element = msg != nullptr ? msg->fGetCmdPath() : nullptr;
  if (element == nullptr) {
    ORV_UNI_LOGE("VorMsg next path is null");
    return -1;
  }
  const char* code = fGetCode();
  if (std::strncmp(element, code, std::strlen(code)) == 0) return fSetEvent(msg);

  auto* next = static_cast<CAbstractUnitIF*>(m_pclObjectBuffer->fGetObject(element));
  if (next == nullptr) {
    ORV_UNI_LOGE("(%s) VorMsg drop : unknown event path(%s)", code, element);
    return -1;
  }
  return next->fEventListen(msg);
}
