// The pair with the software distribution labor's request words: the items of a SET to "2.5"
// and the result a reply carries.
#pragma once

#include <string>

#include "AgentPair.h"

namespace e2e {

class SwdPairBase : public AgentPair {
 protected:
  // The items of a request to the labor, in the peer's "OID TYPE VALUE" words (a piece, when
  // there is one, follows as "2.5.5.0 192x <hex>").
  static std::string Items(const std::string& dir, const std::string& name, int start, int action) {
    return "2.5.1.0 4 " + dir + " 2.5.2.0 4 " + name + " 2.5.3.0 66 " + std::to_string(start) + " 2.5.4.0 66 " +
           std::to_string(action);
  }
  // The value of the answer's "2.5.4.0" in hex ("" when it has none).
  static std::string Result(const std::string& line) {
    for (const Seen& vb : Vbs(line)) {
      if (vb.oid == "2.5.4.0") return vb.hex;
    }
    return "";
  }
};

}  // namespace e2e
