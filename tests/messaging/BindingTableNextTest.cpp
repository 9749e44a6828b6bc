// Binding table: the next identifier after a given one, and the positions of the records below
// a given one, in table order, against a plain record-by-record scan, for ordered tables
// (searched by halving) and unordered ones.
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

// The records below oid by text (oid, a dot, more), in table order.
std::vector<int> TextChildren(CVBList* table, const std::string& oid) {
  std::vector<int> out;
  table->fMoveFirst();
  for (int pos = 0; ST_VB_LNKLST_* rec = table->fMoveNext(); ++pos) {
    if (std::string(rec->m_strOID).compare(0, oid.size() + 1, oid + ".") == 0) out.push_back(pos);
  }
  return out;
}

TEST(BindingTableChildRange, HoldsEveryTextChildAndOnlyNumericOnes) {
  const std::vector<std::string> ordered = {"4.3.1",     "4.3.1.0",   "4.3.1.1.5", "4.3.1.2",  "4.3.01.3",
                                            "4.3.1.4",   "4.3.1.7..1", "4.3.1.7.2", "4.3.2.0", "4.3.10.0",
                                            "4.3.10.1",  "4.3.11.0"};
  std::vector<std::string> shuffled = {ordered.rbegin(), ordered.rend()};
  const char* const probes[] = {"4",     "4.3",   "4.3.1", "4.3.01", "4.3.1.1", "4.3.1.7", "4.3.1.7.",
                                "4.3.1.", "4.3.10", "4.3.9", "4.3.11.0", "4.4",    "",        "4.3.1.7..1"};
  struct Layout {
    const char* name;
    const std::vector<std::string>* oids;
    bool ordered;
  } layouts[] = {{"ascending", &ordered, true}, {"descending", &shuffled, false}};
  for (const Layout& layout : layouts) {
    CVBList table;
    for (const auto& oid : *layout.oids) Add(&table, oid);
    const int count = table.fGetNodeCnt();
    for (const char* probe : probes) {
      const std::string p = probe;
      int first = -7, last = -7;
      const bool endsInDot = !p.empty() && p.back() == '.';
      const int got = table.fChildRange(probe, &first, &last);
      ASSERT_EQ(got, layout.ordered && !endsInDot ? 1 : 0) << layout.name << " " << p;
      for (int pos : TextChildren(&table, p)) {
        EXPECT_TRUE(pos >= first && pos < last) << layout.name << " " << p << " child at " << pos;
      }
      if (got == 0) {
        EXPECT_EQ(first, 0) << p;
        EXPECT_EQ(last, count) << p;
        continue;
      }
      // The range is exactly the records whose arcs go on from the probe's.
      for (int pos = 0; pos < count; ++pos) {
        table.fMoveTo(pos);
        const ST_VB_LNKLST_* rec = table.fMoveNext();
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(pos >= first && pos < last, NOidBelow(probe, rec->m_strOID) == 1) << p << " at " << rec->m_strOID;
      }
    }
  }
  CVBList empty;
  int first = -1, last = -1;
  EXPECT_EQ(empty.fChildRange("4.3", &first, &last), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(empty.fChildRange(nullptr, &first, &last), 0);
}

TEST(BindingTableChildRange, SortingOrDeletingKeepsTheRangeRight) {
  CVBList table;
  for (int i = 20; i >= 1; --i) Add(&table, "4.3." + std::to_string(i % 4) + "." + std::to_string(i), i % 4, i);
  int first = 0, last = 0;
  EXPECT_EQ(table.fChildRange("4.3.2", &first, &last), 0);
  ASSERT_EQ(table.fQSort(), 1);
  ASSERT_EQ(table.fChildRange("4.3.2", &first, &last), 1);
  EXPECT_EQ(last - first, 5);
  EXPECT_EQ(table.fDeleteNode("4.3.2.6"), first + 1);
  ASSERT_EQ(table.fChildRange("4.3.2", &first, &last), 1);
  EXPECT_EQ(last - first, 4);
  table.fMoveTo(first);
  EXPECT_STREQ(table.fMoveNext()->m_strOID, "4.3.2.2");
}

TEST(BindingTableChildRange, MoveToSetsTheCursor) {
  CVBList table;
  for (int i = 1; i <= 3; ++i) Add(&table, "4.3." + std::to_string(i), i);
  struct Case { int pos; int want; const char* next; } cases[] = {
      {0, 1, "4.3.1"}, {2, 1, "4.3.3"}, {-5, 1, "4.3.1"}, {3, 0, nullptr}, {99, 0, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(table.fMoveTo(c.pos), c.want) << c.pos;
    const ST_VB_LNKLST_* rec = table.fMoveNext();
    if (c.next == nullptr) {
      EXPECT_EQ(rec, nullptr) << c.pos;
      EXPECT_EQ(table.fMoveNext(), nullptr) << c.pos;
    } else {
      ASSERT_NE(rec, nullptr) << c.pos;
      EXPECT_STREQ(rec->m_strOID, c.next) << c.pos;
    }
  }
}

}  // namespace
