// The system clock for fuzz targets, without the pauses that only slow a run down.
#pragma once

#include <sys/time.h>

#include "common/Clock.h"

class CNoPauseClock : public CClockSource {
 public:
  void now(struct timeval* tv) override { gettimeofday(tv, nullptr); }
  void sleepUs(long) override {}
};
