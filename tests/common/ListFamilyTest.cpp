// The list family: placement by order type, the duplicate rule, cursor moves, deletion and
// record numbering, on the reference list and on record lists formed from it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/CModuleAgentList.h"
#include "common/CObjectList.h"

namespace {

// Runs a script of operations on a list and returns the trace of their results.
//   +k add key k (the n-th insertion carries payload letter 'a'+n)  -> fAddNode result
//   -k delete key k                                                 -> fDeleteNode result
//   F / L  fMoveFirst / fMoveLast                                   -> 1 or 0
//   N / P  fMoveNext / fMovePrev                                    -> node as key+letter, or null
//   C      node at the cursor                                       -> node or null
//   W      a whole walk from the head                               -> [node,node,...]
//   I      fGetNextIndex;  #  node count;  E  error code;  X  fFreeAll result
std::string RunScript(CObjectList& list, const std::string& script, std::vector<char>& letters) {
  auto show = [&](ST_OBJECTLIST_LNKLST_* n) {
    if (n == nullptr) return std::string("null");
    return std::to_string(n->m_nIndex) + *static_cast<char*>(n->m_pvdData);
  };
  std::istringstream in(script);
  std::string op, out;
  while (in >> op) {
    std::string r;
    switch (op[0]) {
      case '+': {
        letters.push_back(static_cast<char>('a' + letters.size()));
        ST_OBJECTLIST_LNKLST_ node{std::stoi(op.substr(1)), &letters.back(), nullptr, nullptr};
        r = std::to_string(list.fAddNode(&node));
        break;
      }
      case '-': r = std::to_string(list.fDeleteNode(std::stoi(op.substr(1)))); break;
      case 'F': r = std::to_string(list.fMoveFirst()); break;
      case 'L': r = std::to_string(list.fMoveLast()); break;
      case 'N': r = show(list.fMoveNext()); break;
      case 'P': r = show(list.fMovePrev()); break;
      case 'C': r = show(list.fGetNode()); break;
      case 'W': {
        r = "[";
        list.fMoveFirst();
        for (ST_OBJECTLIST_LNKLST_* n; (n = list.fMoveNext()) != nullptr;) r += (r.size() > 1 ? "," : "") + show(n);
        r += "]";
        break;
      }
      case 'I': r = std::to_string(list.fGetNextIndex()); break;
      case '#': r = std::to_string(list.fGetNodeCnt()); break;
      case 'E': r = "E" + std::to_string(list.fGetErrorCode()); break;
      case 'X': r = std::to_string(list.fFreeAll()); break;
      default: ADD_FAILURE() << "bad op " << op;
    }
    out += (out.empty() ? "" : " ") + r;
  }
  return out;
}

struct ListCase {
  const char* name;
  int order;
  int dup;
  const char* script;
  const char* trace;
};
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

const ListCase kListCases[] = {
    {"AscendingKeepsEqualKeysInArrivalOrder", 3, 1, "+5 +1 +5 +3 W", "1 1 1 1 [1b,3d,5a,5c]"},
    {"DescendingKeepsEqualKeysInArrivalOrder", 4, 1, "+2 +7 +2 W", "1 1 1 [7b,2a,2c]"},
    {"PrependReverses", 2, 1, "+1 +2 +3 W", "1 1 1 [3c,2b,1a]"},
    {"AppendKeepsArrival", 1, 1, "+3 +1 +2 W", "1 1 1 [3a,1b,2c]"},
    {"NegativeKeysSortAsSigned", 3, 1, "+0 +-3 +2 W", "1 1 1 [-3b,0a,2c]"},
    {"OrderOutOfRangeIsAscending", 9, 7, "+2 +1 +2 W", "1 1 1 [1b,2a,2c]"},
    {"DuplicateRefusedLeavesCountAndError", 3, 0, "+4 +4 # E W", "1 0 1 E0 [4a]"},
    {"DuplicateRefusedInAppendList", 1, 0, "+4 +5 +4 # W", "1 1 0 2 [4a,5b]"},
    {"DeleteRemovesEveryEqualKey", 1, 1, "+1 +2 +1 +3 +1 -1 # W", "1 1 1 1 1 1 2 [2b,3d]"},
    {"DeleteOfTheOnlyKeyEmptiesTheList", 3, 1, "+4 +4 +4 -4 # F C W", "1 1 1 1 0 0 null []"},
    {"DeleteOfAMissingKeyIsZero", 3, 1, "+1 -9 #", "1 0 1"},
    {"FirstInsertSetsTheCursorOnly", 3, 1, "C +5 C +1 C", "null 1 5a 1 5a"},
    {"CursorOnDeletedHeadMovesToNewHead", 1, 1, "+1 +2 +3 F -1 C", "1 1 1 1 1 2b"},
    {"CursorOnDeletedMiddleMovesBack", 1, 1, "+1 +2 +3 F N -2 C", "1 1 1 1 1a 1 1a"},
    {"CursorOnDeletedEndMovesBack", 1, 1, "+1 +2 L -2 C", "1 1 1 1 1a"},
    {"MoveNextAtTheEndGivesTheLastNodeOnce", 1, 1, "+1 +2 L N N C", "1 1 1 2b null null"},
    {"MovePrevWalksBackToNull", 1, 1, "+1 +2 L P P P", "1 1 1 2b 1a null"},
    {"EmptyListMovesAndLooksUpNothing", 3, 1, "F L N P C # I", "0 0 null null null 0 1"},
    {"NextIndexFillsTheHighestGap", 1, 1, "+1 +2 +4 I", "1 1 1 3"},
    {"NextIndexAfterAFullRun", 1, 1, "+1 +2 +3 I", "1 1 1 4"},
    {"NextIndexGoesDownToOne", 1, 1, "+2 +3 I", "1 1 1"},
    {"NextIndexSkipsTheTopWhenUsed", 1, 1, "+1 +2 +3 +5 I", "1 1 1 1 4"},
    {"NextIndexIgnoresNumbersOutOfRange", 1, 1, "+-5 +0 +9 I", "1 1 1 4"},
    {"FreeAllCountsAndEmpties", 3, 1, "+1 +2 +2 X # C W +7 W", "1 1 1 3 0 null [] 1 [7d]"},
};

class ListScript : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListScript, GivesTheExpectedTrace) {
  const ListCase& c = GetParam();
  CObjectList list(c.order, 1000, c.dup);
  std::vector<char> letters;
  letters.reserve(64);  // payload pointers must stay put
  EXPECT_EQ(RunScript(list, c.script, letters), c.trace);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListScript, ::testing::ValuesIn(kListCases),
                         [](const ::testing::TestParamInfo<ListCase>& i) { return std::string(i.param.name); });

TEST(ObjectList, ConstructorsTakeTheirDefaults) {
  CObjectList plain;
  EXPECT_EQ(plain.fGetNodeMaxCnt(), 1000000000L);
  EXPECT_EQ(plain.fGetNodeCnt(), 0);
  EXPECT_EQ(plain.fGetErrorCode(), 0);
  EXPECT_STREQ(plain.fGetErrorMsg(), "");
  CObjectList bounded(1, 2);
  EXPECT_EQ(bounded.fGetNodeMaxCnt(), 2);
  // The maximum is recorded, not enforced.
  for (int k = 0; k < 3; ++k) {
    ST_OBJECTLIST_LNKLST_ n{k, nullptr, nullptr, nullptr};
    EXPECT_EQ(bounded.fAddNode(&n), 1);
  }
  EXPECT_EQ(bounded.fGetNodeCnt(), 3);
}

TEST(ObjectList, NullNodeIsAnErrorAndLeavesTheListAlone) {
  CObjectList list;
  ST_OBJECTLIST_LNKLST_ n{1, nullptr, nullptr, nullptr};
  ASSERT_EQ(list.fAddNode(&n), 1);
  EXPECT_EQ(list.fAddNode(nullptr), -1);
  EXPECT_EQ(list.fGetErrorCode(), -1);
  EXPECT_STREQ(list.fGetErrorMsg(), "[-1] Add node is NULL");
  EXPECT_EQ(list.fGetNodeCnt(), 1);
  // A later success does not clear the error.
  EXPECT_EQ(list.fAddNode(&n), 1);
  EXPECT_EQ(list.fGetErrorCode(), -1);
}

TEST(ObjectList, KeepsACopyAndNeverFreesPayloads) {
  int* payload = new int(42);
  {
    CObjectList list;
    ST_OBJECTLIST_LNKLST_ n{7, payload, nullptr, nullptr};
    ASSERT_EQ(list.fAddNode(&n), 1);
    n.m_nIndex = 8;  // the caller's record is not the node
    n.m_pvdData = nullptr;
    ASSERT_NE(list.fGetNode(7), nullptr);
    EXPECT_NE(list.fGetNode(7), &n);
    EXPECT_EQ(list.fGetNode(7)->m_pvdData, payload);
    EXPECT_EQ(list.fGetNode(8), nullptr);
  }  // the destructor frees the node only: the sanitizer would catch a freed payload below
  EXPECT_EQ(*payload, 42);
  delete payload;
}

TEST(ObjectList, HandledNodeMayBeDeletedDuringAWalk) {
  CObjectList list(1);
  for (int k : {1, 2, 2, 3, 2}) {
    ST_OBJECTLIST_LNKLST_ n{k, nullptr, nullptr, nullptr};
    list.fAddNode(&n);
  }
  std::vector<int> seen;
  list.fMoveFirst();
  for (ST_OBJECTLIST_LNKLST_* n; (n = list.fMoveNext()) != nullptr;) {
    seen.push_back(n->m_nIndex);
    if (n->m_nIndex == 1 || n->m_nIndex == 3) list.fDeleteNode(n->m_nIndex);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 3, 2}));
  EXPECT_EQ(list.fGetNodeCnt(), 3);
  EXPECT_EQ(list.fGetHeadNode()->m_nIndex, 2);
  EXPECT_EQ(list.fGetEndNode()->m_nIndex, 2);
}

ST_MODULEAGENT_LNKLST_ Agent(int index, char id, const char* home) {
  ST_MODULEAGENT_LNKLST_ a{};
  a.m_nIndex = index;
  a.m_chAgentID = id;
  std::snprintf(a.m_strHomePath, sizeof a.m_strHomePath, "%s", home);
  std::snprintf(a.m_strStartCmd, sizeof a.m_strStartCmd, "%s/bin/start", home);
  a.m_chAutoRun = 2;
  return a;
}

TEST(ModuleAgentList, KeysOnTheAgentIdAsASignedByteAndCopiesEveryField) {
  CModuleAgentList list;  // ascending, duplicates allowed
  ST_MODULEAGENT_LNKLST_ a = Agent(1, 25, "/opt/a25");
  ST_MODULEAGENT_LNKLST_ b = Agent(2, 4, "/opt/a4");
  ST_MODULEAGENT_LNKLST_ c = Agent(3, static_cast<char>(-100), "/opt/neg");
  ASSERT_EQ(list.fAddNode(&a), 1);
  ASSERT_EQ(list.fAddNode(&b), 1);
  ASSERT_EQ(list.fAddNode(&c), 1);
  int count = list.fGetNodeCnt();  // int counts
  EXPECT_EQ(count, 3);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 1000000000);
  std::vector<int> ids;
  list.fMoveFirst();
  for (ST_MODULEAGENT_LNKLST_* n; (n = list.fMoveNext()) != nullptr;) ids.push_back(n->m_chAgentID);
  EXPECT_EQ(ids, (std::vector<int>{-100, 4, 25}));
  ST_MODULEAGENT_LNKLST_* got = list.fGetNode(static_cast<char>(25));
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got->m_strHomePath, "/opt/a25");
  EXPECT_STREQ(got->m_strStartCmd, "/opt/a25/bin/start");
  EXPECT_EQ(got->m_chAutoRun, 2);
  EXPECT_EQ(list.fDeleteNode(static_cast<char>(4)), 1);
  EXPECT_EQ(list.fGetNextIndex(), 2);  // numbers 1 and 3 are in use
  EXPECT_EQ(list.fDeleteNode(static_cast<char>(4)), 0);
}

TEST(ModuleAgentList, RefusesADuplicateIdWhenAskedTo) {
  CModuleAgentList list(1, 50, 0);
  ST_MODULEAGENT_LNKLST_ a = Agent(1, 4, "/x");
  EXPECT_EQ(list.fAddNode(&a), 1);
  a.m_nIndex = 2;
  EXPECT_EQ(list.fAddNode(&a), 0);
  EXPECT_EQ(list.fGetNodeCnt(), 1);
  EXPECT_EQ(list.fGetNodeMaxCnt(), 50);
}

// A record list keyed by a text field, formed the way the labors' lists are.
struct ST_NAME_REC {
  char m_strName[32];
  int m_nValue;
  ST_NAME_REC* m_pstNext;
  ST_NAME_REC* m_pstPrev;
};
template <bool Ordered>
class CNameList : public CLinkedList<ST_NAME_REC, TTextKey<ST_NAME_REC, 32, &ST_NAME_REC::m_strName, Ordered>> {
 public:
  explicit CNameList(int order)
      : CLinkedList<ST_NAME_REC, TTextKey<ST_NAME_REC, 32, &ST_NAME_REC::m_strName, Ordered>>(order, 10000, 0, 1) {}
};

template <class L>
std::string Names(L& list) {
  std::string s;
  list.fMoveFirst();
  for (ST_NAME_REC* n; (n = list.fMoveNext()) != nullptr;) s += std::string(s.empty() ? "" : ",") + n->m_strName;
  return s;
}

TEST(TextKeyedList, ComparesBytewiseAndRefusesEqualTexts) {
  CNameList<true> sorted(3);
  CNameList<false> appendOnly(4);  // orders 3 and 4 append on such a list
  for (const char* name : {"sdb", "Sda", "sda", "sdb"}) {
    ST_NAME_REC r{};
    std::snprintf(r.m_strName, sizeof r.m_strName, "%s", name);
    sorted.fAddNode(&r);
    appendOnly.fAddNode(&r);
  }
  EXPECT_EQ(Names(sorted), "Sda,sda,sdb");
  EXPECT_EQ(Names(appendOnly), "sdb,Sda,sda");
  EXPECT_NE(sorted.fGetNode("sda"), nullptr);
  EXPECT_EQ(sorted.fGetNode("SDA"), nullptr);
  EXPECT_EQ(sorted.fDeleteNode("sdb"), 1);
  EXPECT_EQ(Names(sorted), "Sda,sda");
}

}  // namespace
