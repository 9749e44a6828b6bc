// Binding table: the next identifier after a given one, in table order, against a plain
// record-by-record scan, for ordered tables (searched by halving) and unordered ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/NStringLib.h"
#include "messaging/CVBList.h"

namespace {

void Add(CVBList* table, const std::string& oid, int k1 = -1, int k2 = -1) {
  ST_VB_LNKLST_ r{};
  std::snprintf(r.m_strOID, sizeof(r.m_strOID), "%s", oid.c_str());
  r.m_chValueType = 4;
  r.m_nGtrFlag = 1;
  r.m_vnOID[0] = 3;
  r.m_vnOID[1] = k1;
  r.m_vnOID[2] = k2;
  r.m_vnOID[3] = -1;
  ASSERT_EQ(table->fAddNode(&r), 1) << oid;
}

// The first record in table order greater than oid, by walking every record.
std::string Scan(CVBList* table, const char* oid) {
  table->fMoveFirst();
  while (ST_VB_LNKLST_* rec = table->fMoveNext()) {
    if (NOidCmp(rec->m_strOID, oid) > 0) return rec->m_strOID;
  }
  return "";
}

std::string Next(CVBList* table, const char* oid) {
  ST_VB_LNKLST_* rec = table->fGetNextNode(oid);
  return rec != nullptr ? rec->m_strOID : "";
}

const char* const kProbes[] = {"4",       "4.3",     "4.3.1",   "4.3.1.0", "4.3.1.5",  "4.3.2",
                               "4.3.9.0", "4.3.10",  "4.3.10.0", "4.3.11", "4.3.100", "4.4",
                               "4.2.99",  "4.3.1.0.0", "4.3.0"};

struct Layout {
  const char* name;
  std::vector<std::string> oids;
  bool sort;
};

TEST(BindingTableNext, AgreesWithRecordByRecordScan) {
  const Layout layouts[] = {
      {"gathered in order", {"4.3.1.0", "4.3.2.0", "4.3.9.0", "4.3.10.0", "4.3.10.1"}, false},
      {"gathered out of order", {"4.3.10.0", "4.3.1.0", "4.3.9.0", "4.3.2.0", "4.3.10.1"}, false},
      {"sorted after gathering", {"4.3.10.0", "4.3.1.0", "4.3.9.0", "4.3.2.0", "4.3.10.1"}, true},
      {"equal by number, not by text", {"4.3.1.0", "4.3.01.0", "4.3.2.0"}, false},
      {"single", {"4.3.1.0"}, false},
      {"empty", {}, false},
  };
  for (const auto& layout : layouts) {
    CVBList table;
    for (const auto& oid : layout.oids) {
      int arcs[2] = {-1, -1};
      std::sscanf(oid.c_str(), "4.3.%d.%d", &arcs[0], &arcs[1]);
      Add(&table, oid, arcs[0], arcs[1]);
    }
    if (layout.sort) {
      ASSERT_EQ(table.fQSort(), 1);
    }
    for (const char* probe : kProbes) {
      EXPECT_EQ(Next(&table, probe), Scan(&table, probe)) << layout.name << " after " << probe;
    }
  }
}

TEST(BindingTableNext, DeletesAndClearsKeepTheAnswerRight) {
  CVBList table;
  for (int i = 1; i <= 50; ++i) Add(&table, "4.3." + std::to_string(i) + ".0", i, 0);
  table.fDeleteNode("4.3.20.0");
  EXPECT_EQ(Next(&table, "4.3.19.0"), "4.3.21.0");
  // Out of order at the end: table order rules, so 4.3.6.0 still comes first.
  Add(&table, "4.3.5.5", 5, 5);
  EXPECT_EQ(Next(&table, "4.3.5.0"), "4.3.6.0");
  EXPECT_EQ(Next(&table, "4.3.50.0"), "");
  ASSERT_EQ(table.fQSort(), 1);
  EXPECT_EQ(Next(&table, "4.3.5.0"), "4.3.5.5");
  table.fFreeAll();
  EXPECT_EQ(Next(&table, "4.3"), "");
  Add(&table, "4.3.2.0", 2, 0);
  Add(&table, "4.3.3.0", 3, 0);
  EXPECT_EQ(Next(&table, "4.3.2.0"), "4.3.3.0");
  EXPECT_EQ(table.fGetNextNode(nullptr), nullptr);
}

}  // namespace
