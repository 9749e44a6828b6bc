// tzoffset: the host's offset from GMT as "GMT+hh:mm".
#pragma once

#include <cstddef>

// Writes "GMT%c%02d:%02d" for the current time of the process clock into out (size bytes): the
// difference between the time t and u = mktime(gmtime(t)), the UTC calendar time of t read as
// local standard time, so the zone's standard offset, also while summer time is in force.
// 1 on success, -1 when the time cannot be converted (out then empty).
int fgTzOffset(char* out, size_t size);
