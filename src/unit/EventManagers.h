// The managers of ManagerInfo.conf that take the gather units' events.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "common/CConfManager.h"

// Rereads managerInfo when it changed, then calls fn(n, id) for every manager n from 1 to
// last that has a MANAGER%d_ID and a MANAGER%d_EVENT_FLAG whose decimal value is not 0; id
// is the decimal value of MANAGER%d_ID. Returns how many managers qualified; 0 without the
// file.
template <class Fn>
int fgForEventManagers(CConfManager* managerInfo, int last, Fn fn) {
  if (managerInfo == nullptr) return 0;
  managerInfo->fReFresh();
  int count = 0;
  char key[64];
  for (int n = 1; n <= last; ++n) {
    std::snprintf(key, sizeof(key), "MANAGER%d_ID", n);
    const char* id = managerInfo->fGetOpt(key);
    if (id == nullptr) continue;
    std::snprintf(key, sizeof(key), "MANAGER%d_EVENT_FLAG", n);
    const char* flag = managerInfo->fGetOpt(key);
    if (flag == nullptr || std::strtol(flag, nullptr, 10) == 0) continue;
    ++count;
    fn(n, static_cast<int>(std::strtol(id, nullptr, 10)));
  }
  return count;
}
