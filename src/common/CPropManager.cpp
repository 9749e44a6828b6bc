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
  m_pclConfBuffer->fForEach([&deleted](int, const char*, void* conf) {
    delete static_cast<CConfManager*>(conf);
    ++deleted;
  });
  m_pclConfBuffer->fFreeObjects();
  return deleted;
}
