// The key-to-object map and the registry of configuration files.
#include <string>

#include <gtest/gtest.h>

#include "common/CConfManager.h"
#include "common/CObjectBuffer.h"
#include "common/CPropManager.h"

TEST(ObjectBuffer, FreedIndexIsReusedByTheNextPut) {
  CObjectBuffer map;
  int a = 1, b = 2, c = 3, d = 4;
  EXPECT_EQ(map.fObjectPut("A", &a), 1);
  EXPECT_EQ(map.fObjectPut("B", &b), 2);
  EXPECT_EQ(map.fObjectPut("C", &c), 3);
  EXPECT_EQ(map.fObjectRemove("B"), 1);
  EXPECT_EQ(map.fGetPutIndex(), 2);
  EXPECT_EQ(map.fObjectPut("D", &d), 2);
  EXPECT_EQ(map.fGetSize(), 3);
  EXPECT_EQ(map.fGetPutIndex(), 4);
  EXPECT_STREQ(map.fGetObjectKey(1), "A");
  EXPECT_STREQ(map.fGetObjectKey(2), "D");
  EXPECT_STREQ(map.fGetObjectKey(3), "C");
  EXPECT_EQ(map.fGetObject(2), &d);
  EXPECT_EQ(map.fGetObject("D"), &d);
  EXPECT_EQ(map.fGetObject("B"), nullptr);
  EXPECT_EQ(map.fGetObject(9), nullptr);
  EXPECT_EQ(map.fGetObjectKey(9), nullptr);
  std::string walk;
  map.fForEach([&](int index, const char* key, void*) { walk += std::string(key) + std::to_string(index) + " "; });
  EXPECT_EQ(walk, "A1 C3 D2 ");
}

TEST(ObjectBuffer, RemovingTheHighestIndexFreesItToo) {
  CObjectBuffer map;
  int v = 0;
  map.fObjectPut("A", &v);
  map.fObjectPut("B", &v);
  map.fObjectPut("C", &v);
  map.fObjectRemove("C");
  EXPECT_EQ(map.fObjectPut("D", &v), 3);
  map.fObjectRemove("A");
  map.fObjectRemove("D");
  EXPECT_EQ(map.fObjectPut("E", &v), 1);
  EXPECT_EQ(map.fObjectPut("F", &v), 3);
  EXPECT_EQ(map.fObjectPut("G", &v), 4);
}

TEST(ObjectBuffer, EqualKeysAreKeptAndTheFirstWins) {
  CObjectBuffer map;
  int first = 1, second = 2;
  EXPECT_EQ(map.fObjectPut("A", &first), 1);
  EXPECT_EQ(map.fObjectPut("A", &second), 2);
  EXPECT_EQ(map.fGetObject("A"), &first);
  EXPECT_EQ(map.fObjectRemove("A"), 1);
  EXPECT_EQ(map.fGetObject(1), nullptr);
  EXPECT_EQ(map.fGetObject("A"), &second);
  EXPECT_EQ(map.fGetSize(), 1);
}

TEST(ObjectBuffer, KeysCompareExactlyAndNullKeysAreRefused) {
  CObjectBuffer map;
  int v = 0, w = 1;
  EXPECT_EQ(map.fObjectPut(nullptr, &v), 0);
  EXPECT_EQ(map.fObjectPut("Key", &v), 1);
  EXPECT_EQ(map.fGetObject("key"), nullptr);
  EXPECT_EQ(map.fGetObject("Key "), nullptr);
  EXPECT_EQ(map.fGetObject(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(map.fSetObject("key", &w), nullptr);
  EXPECT_EQ(map.fSetObject("Key", &w), &w);
  EXPECT_EQ(map.fGetObject("Key"), &w);
  EXPECT_EQ(map.fObjectRemove(nullptr), 0);
  EXPECT_EQ(map.fObjectRemove("nope"), 0);
}

TEST(ObjectBuffer, EmptyingAndDestroyingLeaveTheObjects) {
  int* objects[3];
  {
    CObjectBuffer map;
    for (int i = 0; i < 3; ++i) {
      objects[i] = new int(i);
      map.fObjectPut(std::to_string(i).c_str(), objects[i]);
    }
    EXPECT_EQ(map.fFreeObjects(), 1);
    EXPECT_EQ(map.fGetSize(), 0);
    EXPECT_EQ(map.fObjectPut("again", objects[0]), 1);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(*objects[i], i);  // still alive (and clean under the address sanitizer)
    delete objects[i];
  }
}

namespace {
// A configuration object that reports its deletion.
class WatchedConf : public CConfManager {
 public:
  explicit WatchedConf(bool* deleted) : m_deleted(deleted) {}
  ~WatchedConf() override { *m_deleted = true; }

 private:
  bool* m_deleted;
};
}  // namespace

TEST(PropManager, LooksUpByNameAndOwnsWhatItHolds) {
  bool firstDeleted = false, secondDeleted = false;
  auto* first = new WatchedConf(&firstDeleted);
  auto* second = new WatchedConf(&secondDeleted);
  {
    CPropManager registry;
    EXPECT_EQ(registry.fAddConfManager(nullptr, first), 0);
    EXPECT_EQ(registry.fAddConfManager("MasterAgent.conf", first), 1);
    EXPECT_EQ(registry.fAddConfManager("MasterAgent.conf", second), 2);
    EXPECT_EQ(registry.fGetConfManager("MasterAgent.conf"), first);
    EXPECT_EQ(registry.fGetConfManager("masteragent.conf"), nullptr);
    EXPECT_EQ(registry.fGetConfManager(nullptr), nullptr);
    EXPECT_FALSE(firstDeleted);
  }
  EXPECT_TRUE(firstDeleted);
  EXPECT_TRUE(secondDeleted);
}

TEST(PropManager, RemoveBufferDeletesAndCounts) {
  CPropManager registry;
  bool a = false, b = false;
  registry.fAddConfManager("TAVAgent.conf", new WatchedConf(&a));
  registry.fAddConfManager("ManagerInfo.conf", new WatchedConf(&b));
  EXPECT_EQ(registry.fRemoveBuffer(), 2);
  EXPECT_TRUE(a && b);
  EXPECT_EQ(registry.fGetConfManager("TAVAgent.conf"), nullptr);
  EXPECT_EQ(registry.fRemoveBuffer(), 0);
}
