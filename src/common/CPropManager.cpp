// The registry of configuration files.
#include "common/CPropManager.h"

#include "common/CConfManager.h"

CPropManager::CPropManager() : m_pclConfBuffer(new CObjectBuffer()) {}

CPropManager::~CPropManager() {
  fRemoveBuffer();
  delete m_pclConfBuffer;
}

int CPropManager::fAddConfManager(const char* name, CConfManager* conf) {
  if (name == nullptr) return 0;
  return m_pclConfBuffer->fObjectPut(name, conf);
}

CConfManager* CPropManager::fGetConfManager(const char* name) {
  return static_cast<CConfManager*>(m_pclConfBuffer->fGetObject(name));
}

int CPropManager::fRemoveBuffer() {
  int deleted = 0;
  const int size = m_pclConfBuffer->fGetSize();
  for (int index = 1, seen = 0; seen < size; ++index) {
    if (m_pclConfBuffer->fGetObjectKey(index) == nullptr) continue;
    ++seen;
    delete static_cast<CConfManager*>(m_pclConfBuffer->fGetObject(index));
    ++deleted;
  }
  m_pclConfBuffer->fFreeObjects();
  return deleted;
}
