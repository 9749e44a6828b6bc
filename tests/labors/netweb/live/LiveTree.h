// What the live comparisons share: whether an outside tool is installed, and a run-time tree
// holding the shipped timed runner and one shipped script.
#pragma once

#include <string>

#include "HostLaborTestUtil.h"
#include "metrics/MetricTestUtil.h"

// true when the shell finds name on PATH.
inline bool HaveTool(const char* name) { return !Capture(std::string("command -v ") + name + " 2>/dev/null").empty(); }

// A run-time tree with the shipped timed runner and the named shipped script.
struct ShippedTree {
  RunTree tree;
  explicit ShippedTree(const char* script) {
    const std::string dist = std::string(ORV_SOURCE_DIR) + "/dist/tree/";
    tree.script("utils/ETC/Runto", ReadFile(dist + "utils/ETC/Runto"));
    tree.script(std::string("TAVAgent/bin/shell/LINUX/") + script,
                ReadFile(dist + "TAVAgent/bin/shell/LINUX/" + script));
  }
};
