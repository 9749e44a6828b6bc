// One binding of a received message read whole, for the gather-control labors: the unit
// library's reader under the names these labors use.
#pragma once

#include "messaging/CQapData.h"
#include "unit/QapBinding.h"

namespace jobs {

using Binding = QapBinding;

// The binding at pos, its value sized from the message (never cut).
inline Binding ReadBinding(const CQapData* msg, int pos) { return fgReadQapBinding(msg, pos); }

}  // namespace jobs
