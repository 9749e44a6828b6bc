// CPropManager: the process-wide registry of configuration files, by file name.
#pragma once

#include "common/CObjectBuffer.h"

class CConfManager;

// Filled by the main thread at start-up and only read afterwards; no locking.
// Owns: the map and every CConfManager registered in it.
class CPropManager {
 public:
  CPropManager();
  virtual ~CPropManager();
  CPropManager(const CPropManager&) = delete;
  CPropManager& operator=(const CPropManager&) = delete;

  // Registers conf under the file name; ownership passes to the registry. Returns its index,
  // 0 for a null name (the caller keeps conf). A second registration under one name is
  // stored too; lookups find the first.
  int fAddConfManager(const char* name, CConfManager* conf);
  // The first object registered under the name, or null (also for a null name).
  CConfManager* fGetConfManager(const char* name);
  // Deletes every registered object and empties the map. Returns the number deleted.
  int fRemoveBuffer();

 private:
  CObjectBuffer* m_pclConfBuffer;
};
