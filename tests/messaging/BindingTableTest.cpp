// Binding table: uniqueness, growth, inline and heap values, update, delete, order, stale
// marking, value lookup, the cursor, refused lengths, and the index against a plain model.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "messaging/CVBList.h"
#include "messaging/QapTypes.h"

namespace {

// A record as a labor builds it; the value goes inline or through a pointer by its length.
struct Rec {
  ST_VB_LNKLST_ r{};
  std::string heap;

  Rec(const std::string& oid, const std::string& value, int flag = 1, char type = D_VB_OCTETSTRING,
      std::vector<int> key = {-1, -1, -1, -1}) {
    snprintf(r.m_strOID, sizeof(r.m_strOID), "%s", oid.c_str());
    r.m_chValueType = type;
    r.m_nGtrFlag = flag;
    r.m_nLength = static_cast<int>(value.size());
    for (int i = 0; i < 4; ++i) r.m_vnOID[i] = key[i];
    if (value.size() < 128) {
      memcpy(r.m_strValue, value.data(), value.size());
    } else {
      heap = value;
      r.m_pvdValue = heap.data();
    }
  }
  const ST_VB_LNKLST_* p() const { return &r; }
};

std::string ValueOf(const ST_VB_LNKLST_* rec) {
  if (rec->m_nLength < 128) return std::string(rec->m_strValue, rec->m_nLength);
  return std::string(static_cast<const char*>(rec->m_pvdValue), rec->m_nLength);
}

std::vector<std::string> Walk(CVBList& list) {
  std::vector<std::string> oids;
  CVBList::Guard guard(list);
  list.fMoveFirst();
  while (ST_VB_LNKLST_* rec = list.fMoveNext()) oids.push_back(rec->m_strOID);
  return oids;
}

}  // namespace

TEST(BindingTable, SecondRecordWithSameIdentifierIsRefusedAndFirstKept) {
  CVBList list;
  EXPECT_EQ(list.fAddNode(Rec("4.3.1.0", "first").p()), 1);
  EXPECT_EQ(list.fAddNode(Rec("4.3.1.0", "second", 3).p()), 0);
  EXPECT_EQ(list.fGetNodeCnt(), 1);
  ST_VB_LNKLST_* rec = list.fGetNode("4.3.1.0");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(ValueOf(rec), "first");
  EXPECT_EQ(rec->m_nGtrFlag, 1);
}

TEST(BindingTable, CapacityGrowsAtTheTwentiethAddThenByAtLeastFiveHundred) {
  CVBList list;
  EXPECT_EQ(list.fGetNodeSize(), 20);
  std::map<int, int> sizeAfterAdd;
  for (int i = 1; i <= 1530; ++i) {
    ASSERT_EQ(list.fAddNode(Rec("4.1." + std::to_string(i), "v").p()), 1);
    sizeAfterAdd[i] = list.fGetNodeSize();
  }
  EXPECT_EQ(sizeAfterAdd[19], 20);
  EXPECT_EQ(sizeAfterAdd[20], 520);
  EXPECT_EQ(sizeAfterAdd[519], 520);
  EXPECT_EQ(sizeAfterAdd[520], 1020);
  EXPECT_EQ(sizeAfterAdd[1020], 1530);  // large tables grow by half their size
  EXPECT_EQ(sizeAfterAdd[1529], 1530);
  EXPECT_EQ(sizeAfterAdd[1530], 2295);
  for (int i = 1; i <= 1530; ++i) ASSERT_EQ(list.fSearchOIDPosition(("4.1." + std::to_string(i)).c_str(), nullptr), i - 1);
}

TEST(BindingTable, ValuesBelow128BytesStayInlineLongerOnesGoToTheHeapWithATerminator) {
  struct Case {
    int length;
    bool heap;
  } cases[] = {{0, false}, {1, false}, {127, false}, {128, true}, {200, true}, {70000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CVBList list;
    std::string value(static_cast<size_t>(c.length), 'x');
    Rec in("4.2.1.0", value);
    ASSERT_EQ(list.fAddNode(in.p()), 1);
    in.heap.assign(in.heap.size(), 'y');  // the caller's buffer is not the table's
    ST_VB_LNKLST_* rec = list.fGetNode("4.2.1.0");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->m_nLength, c.length);
    EXPECT_EQ(rec->m_pvdValue != nullptr, c.heap);
    EXPECT_EQ(ValueOf(rec), value);
    if (c.heap) {
      EXPECT_EQ(static_cast<const char*>(rec->m_pvdValue)[c.length], '\0');
      EXPECT_EQ(rec->m_strValue[0], '\0');
    }
  }
}

TEST(BindingTable, LongRecordWithoutValueIsStoredWithoutValueAndLengthZero) {
  CVBList list;
  Rec in("4.2.2.0", "");
  in.r.m_nLength = 300;  // claims 300 bytes but carries none
  ASSERT_EQ(list.fAddNode(in.p()), 1);
  ST_VB_LNKLST_* rec = list.fGetNode("4.2.2.0");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->m_pvdValue, nullptr);
  EXPECT_EQ(rec->m_nLength, 0);

  ASSERT_EQ(list.fUpdateNode(Rec("4.2.2.0", std::string(300, 'q')).p()), 1);
  ASSERT_EQ(list.fUpdateNode(in.p()), 1);
  EXPECT_EQ(rec->m_pvdValue, nullptr);
  EXPECT_EQ(rec->m_nLength, 0);
}

TEST(BindingTable, UpdateSwitchesBetweenHeapAndInlineAndKeepsIdentifierAndKey) {
  CVBList list;
  ASSERT_EQ(list.fAddNode(Rec("4.5.1.1", std::string(200, 'a'), 3, D_VB_OCTETSTRING, {5, 1, 1, -1}).p()), 1);
  ST_VB_LNKLST_* rec = list.fGetNode("4.5.1.1");

  ASSERT_EQ(list.fUpdateNode(Rec("4.5.1.1", std::string(10, 'b'), 2, D_VB_INTEGER, {9, 9, 9, 9}).p()), 1);
  EXPECT_EQ(rec->m_pvdValue, nullptr);
  EXPECT_EQ(ValueOf(rec), std::string(10, 'b'));
  EXPECT_EQ(rec->m_nGtrFlag, 2);
  EXPECT_EQ(rec->m_chValueType, D_VB_INTEGER);
  EXPECT_EQ(rec->m_vnOID[0], 5);  // the key stays

  ASSERT_EQ(list.fUpdateNode(Rec("4.5.1.1", std::string(200, 'c')).p()), 1);
  ASSERT_NE(rec->m_pvdValue, nullptr);
  EXPECT_EQ(ValueOf(rec), std::string(200, 'c'));
  EXPECT_EQ(rec->m_strValue[0], '\0');

  ASSERT_EQ(list.fUpdateNode(Rec("4.5.1.1", std::string(200, 'd')).p()), 1);  // same size, new bytes
  EXPECT_EQ(ValueOf(rec), std::string(200, 'd'));
  ASSERT_EQ(list.fUpdateNode(Rec("4.5.1.1", std::string(5000, 'e')).p()), 1);
  EXPECT_EQ(ValueOf(rec), std::string(5000, 'e'));
  EXPECT_EQ(static_cast<const char*>(rec->m_pvdValue)[5000], '\0');
}

TEST(BindingTable, UpdateFromTheStoredRecordOrACopyOfItIsSafe) {
  CVBList list;
  ASSERT_EQ(list.fAddNode(Rec("4.6.1.0", std::string(300, 'z')).p()), 1);
  ST_VB_LNKLST_* rec = list.fGetNode("4.6.1.0");
  rec->m_nGtrFlag = 3;
  EXPECT_EQ(list.fUpdateNode(rec), 1);
  EXPECT_EQ(ValueOf(rec), std::string(300, 'z'));
  EXPECT_EQ(rec->m_nGtrFlag, 3);

  // A copy still points at the stored value; a longer length reads only the stored bytes.
  ST_VB_LNKLST_ copy = *rec;
  copy.m_nLength = 400;
  EXPECT_EQ(list.fUpdateNode(&copy), 1);
  EXPECT_EQ(ValueOf(rec), std::string(300, 'z') + std::string(100, '\0'));
  copy = *rec;
  copy.m_nLength = 150;
  EXPECT_EQ(list.fUpdateNode(&copy), 1);
  EXPECT_EQ(ValueOf(rec), std::string(150, 'z'));
}

TEST(BindingTable, UpdateErrors) {
  CVBList list;
  ASSERT_EQ(list.fAddNode(Rec("4.1.1.0", "kept").p()), 1);
  EXPECT_EQ(list.fUpdateNode(Rec("4.1.2.0", "x").p()), -2);
  EXPECT_EQ(list.fUpdateNode(nullptr), -1);
  EXPECT_EQ(list.fGetErrorCode(), -1);
  EXPECT_STREQ(list.fGetErrorMsg(), "[-1] Add node is NULL");
  EXPECT_EQ(list.fAddNode(nullptr), -1);
  EXPECT_STREQ(list.fGetErrorMsg(), "[-1] Add node is NULL");
}

TEST(BindingTable, NegativeAndOversizedLengthsAreRefused) {
  CVBList list;
  ASSERT_EQ(list.fAddNode(Rec("4.1.1.0", "kept").p()), 1);
  for (int length : {-1, -128, D_VB_MAX_VALUE_LENGTH + 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(length);
    Rec bad("4.1.2.0", "");
    bad.r.m_nLength = length;
    EXPECT_EQ(list.fAddNode(bad.p()), -1);
    EXPECT_EQ(list.fGetErrorCode(), -1);
    EXPECT_EQ(list.fGetNode("4.1.2.0"), nullptr);
    Rec badUpdate("4.1.1.0", "");
    badUpdate.r.m_nLength = length;
    EXPECT_EQ(list.fUpdateNode(badUpdate.p()), -1);
    EXPECT_EQ(ValueOf(list.fGetNode("4.1.1.0")), "kept");
  }
  std::string big(static_cast<size_t>(D_VB_MAX_VALUE_LENGTH), 'm');
  EXPECT_EQ(list.fAddNode(Rec("4.1.3.0", big).p()), 1);
  EXPECT_EQ(list.fGetNode("4.1.3.0")->m_nLength, D_VB_MAX_VALUE_LENGTH);
}

TEST(BindingTable, DeleteReturnsThePositionAndMovesTheRestForward) {
  CVBList list;
  for (const char* oid : {"4.1.1.0", "4.1.2.0", "4.1.3.0"}) ASSERT_EQ(list.fAddNode(Rec(oid, std::string(150, oid[4])).p()), 1);
  EXPECT_EQ(list.fDeleteNode("4.1.1.0"), 0);
  EXPECT_EQ(list.fGetNodeCnt(), 2);
  EXPECT_EQ(Walk(list), (std::vector<std::string>{"4.1.2.0", "4.1.3.0"}));
  EXPECT_EQ(list.fSearchOIDPosition("4.1.3.0", nullptr), 1);
  EXPECT_EQ(list.fGetNode("4.1.1.0"), nullptr);
  EXPECT_EQ(list.fDeleteNode("4.9.9.9"), 0);
  EXPECT_EQ(list.fDeleteNode("4.1.3.0"), 1);
  EXPECT_EQ(Walk(list), (std::vector<std::string>{"4.1.2.0"}));
}

TEST(BindingTable, DeleteDuringAWalkKeepsTheCursorInsideTheTable) {
  CVBList list;
  for (const char* oid : {"4.1.1.0", "4.1.2.0", "4.1.3.0"}) ASSERT_EQ(list.fAddNode(Rec(oid, "v").p()), 1);
  CVBList::Guard guard(list);
  list.fMoveFirst();
  list.fMoveNext();
  list.fMoveNext();
  ASSERT_NE(list.fMoveNext(), nullptr);  // cursor on the last record
  EXPECT_EQ(list.fDeleteNode("4.1.3.0"), 2);
  EXPECT_EQ(list.fMoveNext(), nullptr);
}

TEST(BindingTable, SortOrdersByKeyThenByIdentifierAndResetsTheCursor) {
  CVBList list;
  ASSERT_EQ(list.fAddNode(Rec("4.4.1.2", "a", 1, D_VB_OCTETSTRING, {4, 1, 2, -1}).p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.3.5.0", "b", 1, D_VB_OCTETSTRING, {3, 5, 0, -1}).p()), 1);
  // Equal keys: identifier order decides, numerically, whatever the insertion order.
  ASSERT_EQ(list.fAddNode(Rec("4.9.1.10", "c", 1, D_VB_OCTETSTRING, {9, 1, 1, -1}).p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.9.1.9", "d", 1, D_VB_OCTETSTRING, {9, 1, 1, -1}).p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.9.1.9.1", "e", 1, D_VB_OCTETSTRING, {9, 1, 1, -1}).p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.0.0.0", "f", 1, D_VB_OCTETSTRING, {-1, -1, -1, -1}).p()), 1);
  {
    CVBList::Guard guard(list);
    list.fMoveFirst();
    list.fMoveNext();
    list.fMoveNext();
    EXPECT_EQ(list.fQSort(), 1);
    EXPECT_STREQ(list.fMoveNext()->m_strOID, "4.0.0.0");  // cursor was reset
  }
  std::vector<std::string> want = {"4.0.0.0", "4.3.5.0", "4.4.1.2", "4.9.1.9", "4.9.1.9.1", "4.9.1.10"};
  EXPECT_EQ(Walk(list), want);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(list.fSearchOIDPosition(want[i].c_str(), nullptr), static_cast<int>(i));
  EXPECT_EQ(ValueOf(list.fGetNode("4.9.1.10")), "c");
}

TEST(BindingTable, VBCompComparesKeysAsSignedNumbers) {
  Rec a("4.1", "", 1, D_VB_OCTETSTRING, {4, 1, 2, -1});
  Rec b("4.2", "", 1, D_VB_OCTETSTRING, {3, 5, 0, -1});
  Rec c("4.3", "", 1, D_VB_OCTETSTRING, {4, 1, 2, 0});
  EXPECT_EQ(fVBComp(&b.r, &a.r), -1);
  EXPECT_EQ(fVBComp(&a.r, &b.r), 1);
  EXPECT_EQ(fVBComp(&a.r, &c.r), -1);  // -1 before 0
  EXPECT_EQ(fVBComp(&a.r, &a.r), 0);
}

TEST(BindingTable, TavInitMarksRecordsWithTheStaleBit) {
  const int flags[] = {0, 1, 2, 3, 6, 7, 4, 5};
  const int want[] = {0, 1, 2, 2, 2, 2, 4, 5};
  CVBList list;
  for (int i = 0; i < 8; ++i) ASSERT_EQ(list.fAddNode(Rec("4.1." + std::to_string(i), "v", flags[i]).p()), 1);
  EXPECT_EQ(list.fTavInit(), 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list.fGetNode(("4.1." + std::to_string(i)).c_str())->m_nGtrFlag, want[i]) << flags[i];
  EXPECT_EQ(ValueOf(list.fGetNode("4.1.3")), "v");  // values stay
}

TEST(BindingTable, ValueLookupTakesOnlyFixedOctetStringsInTableOrder) {
  CVBList list;
  std::string longName(200, 'n');
  ASSERT_EQ(list.fAddNode(Rec("4.3.13.1.1", "CPU1", 3).p()), 1);                    // gathered, not fixed
  ASSERT_EQ(list.fAddNode(Rec("4.3.13.1.2", "CPU1", 1, D_VB_INTEGER).p()), 1);      // not a string
  ASSERT_EQ(list.fAddNode(Rec("4.3.13.1.3", "CPU1", 1).p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.3.13.1.4", "CPU1", 1).p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.3.13.1.5", longName, 1).p()), 1);
  ST_VB_LNKLST_* rec = nullptr;
  EXPECT_EQ(list.fGetVALUEtoOID("CPU1", &rec), 1);
  ASSERT_NE(rec, nullptr);
  EXPECT_STREQ(rec->m_strOID, "4.3.13.1.3");
  EXPECT_EQ(list.fGetVALUEtoOID(longName.c_str(), &rec), 1);
  EXPECT_STREQ(rec->m_strOID, "4.3.13.1.5");
  EXPECT_EQ(list.fGetVALUEtoOID("CPU", &rec), 0);
  EXPECT_EQ(rec, nullptr);
  EXPECT_EQ(list.fGetVALUEtoOID(nullptr, &rec), 0);
}

TEST(BindingTable, CursorAndHead) {
  CVBList list;
  EXPECT_EQ(list.fMoveFirst(), 0);
  EXPECT_EQ(list.fMoveNext(), nullptr);
  EXPECT_EQ(list.fGetHeadNode(), nullptr);
  ASSERT_EQ(list.fAddNode(Rec("4.1.1.0", "v").p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.1.2.0", "v").p()), 1);
  EXPECT_EQ(list.fMoveFirst(), 1);
  EXPECT_STREQ(list.fMoveNext()->m_strOID, "4.1.1.0");
  EXPECT_STREQ(list.fGetHeadNode()->m_strOID, "4.1.1.0");  // does not move the cursor
  EXPECT_STREQ(list.fMoveNext()->m_strOID, "4.1.2.0");
  EXPECT_EQ(list.fMoveNext(), nullptr);
  EXPECT_EQ(list.fMoveNext(), nullptr);
}

TEST(BindingTable, ClearFreesValuesKeepsCapacityAndAcceptsTheSameIdentifiersAgain) {
  CVBList list;
  for (int i = 0; i < 600; ++i) ASSERT_EQ(list.fAddNode(Rec("4.1." + std::to_string(i), std::string(300, 'v')).p()), 1);
  EXPECT_EQ(list.fClearLinkedList(), 1);
  EXPECT_EQ(list.fGetNodeCnt(), 0);
  EXPECT_EQ(list.fGetNodeSize(), 1020);
  EXPECT_EQ(list.fGetNode("4.1.5"), nullptr);
  EXPECT_EQ(list.fMoveFirst(), 0);
  EXPECT_EQ(list.fAddNode(Rec("4.1.5", "again").p()), 1);
  EXPECT_EQ(list.fSearchOIDPosition("4.1.5", nullptr), 0);
}

TEST(BindingTable, IdentifiersAreCutAt127CharactersAndMatchedExactly) {
  CVBList list;
  std::string oid127(127, '1');
  ASSERT_EQ(list.fAddNode(Rec(oid127, "v").p()), 1);
  EXPECT_NE(list.fGetNode(oid127.c_str()), nullptr);
  EXPECT_EQ(list.fGetNode((oid127 + "1").c_str()), nullptr);
  EXPECT_EQ(list.fGetNode(oid127.substr(0, 126).c_str()), nullptr);
  EXPECT_EQ(list.fGetNode(nullptr), nullptr);

  Rec unterminated("", "w");
  memset(unterminated.r.m_strOID, '2', sizeof(unterminated.r.m_strOID));
  ASSERT_EQ(list.fAddNode(unterminated.p()), 1);
  EXPECT_NE(list.fGetNode(std::string(127, '2').c_str()), nullptr);
  EXPECT_EQ(list.fAddNode(unterminated.p()), 0);
}

// Random adds, updates, deletes, clears and sorts against a plain map: every identifier's
// position from the index matches a linear scan, and every value matches.
TEST(BindingTable, IndexAgreesWithLinearScanThroughRandomChanges) {
  CVBList list;
  std::map<std::string, std::string> model;
  std::mt19937 rng(12345);
  for (int step = 0; step < 20000; ++step) {
    std::string oid = "4." + std::to_string(rng() % 50) + "." + std::to_string(rng() % 40);
    int op = static_cast<int>(rng() % 100);
    if (op < 50) {
      std::string value(rng() % 260, static_cast<char>('a' + rng() % 26));
      int want = model.count(oid) ? 0 : 1;
      ASSERT_EQ(list.fAddNode(Rec(oid, value).p()), want);
      if (want) model[oid] = value;
    } else if (op < 75) {
      std::string value(rng() % 260, static_cast<char>('a' + rng() % 26));
      ASSERT_EQ(list.fUpdateNode(Rec(oid, value).p()), model.count(oid) ? 1 : -2);
      if (model.count(oid)) model[oid] = value;
    } else if (op < 97) {
      list.fDeleteNode(oid.c_str());
      model.erase(oid);
    } else if (op < 99) {
      ASSERT_EQ(list.fQSort(), 1);
    } else if (step % 7 == 0) {
      list.fFreeAll();
      model.clear();
    }
  }
  ASSERT_EQ(list.fGetNodeCnt(), static_cast<int>(model.size()));
  std::vector<std::string> order = Walk(list);
  for (size_t i = 0; i < order.size(); ++i) {
    ST_VB_LNKLST_* rec = nullptr;
    ASSERT_EQ(list.fSearchOIDPosition(order[i].c_str(), &rec), static_cast<int>(i));
    EXPECT_EQ(ValueOf(rec), model[order[i]]);
  }
}

// The update at a known position: it writes a short value in place (freeing a heap value and
// zeroing the bytes past the new one), refuses a position that no longer holds the identifier
// and long values, and takes the lock itself unless the guard it is given holds this table's.
TEST(BindingTable, UpdateAtAPositionChecksTheIdentifier) {
  CVBList list;
  ASSERT_EQ(list.fAddNode(Rec("4.5.4.7.1", std::string(200, 'h')).p()), 1);
  ASSERT_EQ(list.fAddNode(Rec("4.5.4.7.2", "twelve bytes").p()), 1);
  const int pos = list.fSearchOIDPosition("4.5.4.7.1", nullptr);
  const int pos2 = list.fSearchOIDPosition("4.5.4.7.2", nullptr);
  const float f = 12.5f;
  CVBList other;
  {
    CVBList::Guard hold(list);
    CVBList::Guard wrong(other);
    EXPECT_EQ(list.fUpdateAt(hold, pos, "4.5.4.7.1", D_VB_REAL, 4, &f, 3), 1);
    EXPECT_EQ(list.fUpdateAt(wrong, pos2, "4.5.4.7.2", D_VB_REAL, 4, &f, 3), 1);
  }
  for (const char* oid : {"4.5.4.7.1", "4.5.4.7.2"}) {
    const ST_VB_LNKLST_* rec = list.fGetNode(oid);
    EXPECT_EQ(rec->m_pvdValue, nullptr) << oid;
    EXPECT_EQ(rec->m_nLength, 4) << oid;
    EXPECT_EQ(rec->m_nGtrFlag, 3) << oid;
    EXPECT_EQ(rec->m_chValueType, D_VB_REAL) << oid;
    EXPECT_EQ(std::memcmp(rec->m_strValue, &f, 4), 0) << oid;
    EXPECT_EQ(std::string(rec->m_strValue + 4, 124), std::string(124, '\0')) << oid;
  }
  const struct {
    int pos;
    const char* oid;
    int length;
    int result;
  } cases[] = {{pos, "4.5.4.7.2", 4, -2}, {-1, "4.5.4.7.1", 4, -2}, {99, "4.5.4.7.1", 4, -2},
               {pos, nullptr, 4, -2},     {pos, "4.5.4.7.1", 128, -1}, {pos, "4.5.4.7.1", -1, -1},
               {pos, "4.5.4.7.1", 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(list.fUpdateAt(c.pos, c.oid, D_VB_OCTETSTRING, c.length, "x", 2), c.result) << c.pos << " " << c.length;
  }
  EXPECT_EQ(list.fGetNode("4.5.4.7.1")->m_nLength, 0);
  EXPECT_EQ(list.fGetNode("4.5.4.7.1")->m_strValue[0], '\0');
  // A table that was emptied and filled again moves its records: the old position is refused.
  list.fClearLinkedList();
  ASSERT_EQ(list.fAddNode(Rec("4.5.4.7.2", "x").p()), 1);
  EXPECT_EQ(list.fUpdateAt(pos2, "4.5.4.7.2", D_VB_REAL, 4, &f, 3), -2);
}
