// Binding table shared between a labor thread and the main thread: a writer flips values
// between 10 and 200 bytes (heap freed and allocated each time) while a reader walks and looks
// up under the table's guard. Run in the ThreadSanitizer build (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "messaging/CVBList.h"
#include "messaging/QapTypes.h"

namespace {

constexpr int kRecords = 32;

std::string Oid(int i) { return "4.40.1." + std::to_string(i); }

void Fill(ST_VB_LNKLST_* rec, int i, bool longValue, std::string* heap) {
  memset(rec, 0, sizeof(*rec));
  snprintf(rec->m_strOID, sizeof(rec->m_strOID), "%s", Oid(i).c_str());
  rec->m_chValueType = D_VB_OCTETSTRING;
  rec->m_nGtrFlag = 3;
  if (longValue) {
    heap->assign(200, 'L');
    rec->m_nLength = 200;
    rec->m_pvdValue = heap->data();
  } else {
    memset(rec->m_strValue, 's', 10);
    rec->m_nLength = 10;
  }
}

// A record is whole when it holds exactly ten 's' inline or 200 'L' on the heap.
bool Whole(const ST_VB_LNKLST_* rec) {
  if (rec->m_nLength == 10) return rec->m_pvdValue == nullptr && std::string(rec->m_strValue) == std::string(10, 's');
  if (rec->m_nLength != 200 || rec->m_pvdValue == nullptr) return false;
  const char* v = static_cast<const char*>(rec->m_pvdValue);
  return std::string(v, 200) == std::string(200, 'L') && v[200] == '\0';
}

}  // namespace

TEST(BindingTableConcurrent, WriterFlippingValuesNeverTearsAReadersRecord) {
  CVBList list;
  std::string heap;
  ST_VB_LNKLST_ rec;
  for (int i = 0; i < kRecords; ++i) {
    Fill(&rec, i, i % 2 == 0, &heap);
    ASSERT_EQ(list.fAddNode(&rec), 1);
  }

  std::atomic<bool> stop{false};
  std::atomic<long> flips{0};
  std::thread writer([&] {
    std::string buf;
    ST_VB_LNKLST_ w;
    for (int round = 0; !stop.load(std::memory_order_acquire); ++round) {
      for (int i = 0; i < kRecords; ++i) {
        Fill(&w, i, (round + i) % 2 == 1, &buf);
        list.fUpdateNode(&w);
      }
      list.fTavInit();
      if (round % 16 == 0) {
        // Delete and re-add one record, so positions move under the reader too.
        list.fDeleteNode(Oid(round % kRecords).c_str());
        Fill(&w, round % kRecords, true, &buf);
        list.fAddNode(&w);
        list.fQSort();
      }
      flips.fetch_add(kRecords, std::memory_order_relaxed);
    }
  });

  int torn = 0;
  int walks = 0;
  while (flips.load(std::memory_order_relaxed) < 20000 && walks < 200000) {
    {
      CVBList::Guard guard(list);  // across the whole walk
      list.fMoveFirst();
      while (ST_VB_LNKLST_* r = list.fMoveNext()) torn += Whole(r) ? 0 : 1;
    }
    for (int i = 0; i < kRecords; ++i) {
      CVBList::Guard guard(list);  // across the lookup and the use of its record
      ST_VB_LNKLST_* r = list.fGetNode(Oid(i).c_str());
      if (r != nullptr) torn += Whole(r) ? 0 : 1;
    }
    ++walks;
  }
  stop.store(true, std::memory_order_release);
  writer.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(flips.load(), 0);
  EXPECT_EQ(list.fGetNodeCnt(), kRecords);
}
