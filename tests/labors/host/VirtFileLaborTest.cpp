// The RHEV "4.47" and libvirt "4.49" labors through their contract, each case run on both: the
// gather script's run and freshness test, the error file, the four file caches (the
// 10-character threshold, growth, same-second rewrites, missing, unreadable and short files)
// and the inventory and performance gathers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "HostLaborTestUtil.h"
#include "UnitLogCapture.h"
#include "VirtTestUtil.h"
#include "common/Clock.h"
#include "common/ProcessFlags.h"
#include "labors/host/virt/CLIBVirtLabor.h"
#include "labors/host/virt/CRHEVLabor.h"
#include "labors/host/virt/VirtFiles.h"

namespace {

// What a test needs to know of one of the two labors.
struct Kind {
  const char* code;
  const char* script;
  const char* error;
  const char* files[4];
  std::function<std::unique_ptr<CVirtFileLabor>()> make;
};

const Kind kKinds[] = {
    {"4.47", "vminfo_start.sh", "RHEV_Gather_err", {"vm.dat", "vdisk.dat", "vnwt.dat", "vdrv.dat"},
     [] { return std::unique_ptr<CVirtFileLabor>(new CRHEVLabor()); }},
    {"4.49", "vminfo_libvirt_start.sh", "LIBVirt_Gather_err",
     {"vm_libvirt.dat", "vdisk_libvirt.dat", "vnwt_libvirt.dat", "vdrv_libvirt.dat"},
     [] { return std::unique_ptr<CVirtFileLabor>(new CLIBVirtLabor()); }},
};

std::string Oid(const Kind& k, int item) { return std::string(k.code) + "." + std::to_string(item) + ".0"; }

// The labor's lines for its four items.
std::string Items(CVirtFileLabor& labor, const Kind& k) {
  std::string out;
  for (int i = 1; i <= 4; ++i) out += Line(labor, Oid(k, i)) + "\n";
  return out;
}

// A script that records each run in runs.log and does nothing else.
const char kIdleScript[] = "#!/bin/sh\necho run >> ../aproc/shell/runs.log\n";

// One labor of the kind in a tree whose script only records its runs, with the four files and
// an empty error file in place, all modified now (so the script does not run).
struct Bench {
  explicit Bench(const Kind& kind, const std::string (&texts)[4]) : k(kind) {
    tree.Script(k.script, kIdleScript);
    for (int i = 0; i < 4; ++i) tree.Put(k.files[i], texts[i]);
    tree.Put(k.error, "");
    labor = k.make();
  }
  int Runs() const {
    const std::string log = tree.Text("runs.log");
    int n = 0;
    for (size_t at = log.find("run"); at != std::string::npos; at = log.find("run", at + 1)) ++n;
    return n;
  }
  // A performance gather that the minimum time does not hold back.
  int Perf() {
    g_nRealFlag = 1;
    const int r = labor->fTAVGatherStart(nullptr);
    g_nRealFlag = 0;
    return r;
  }

  const Kind& k;
  SettingsReset settings;
  VirtTree tree;
  std::unique_ptr<CVirtFileLabor> labor;
};

const std::string kTexts[4] = {"virtual machines text", "virtual disks text", "virtual network text",
                               "virtual drives text"};

TEST(VirtFileLabor, ScriptFilesBecomeItemsAndOnlyExactItemsAnswer) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.code);
    Bench b(k, kTexts);
    // The script writes all four texts (the fourth one longer than a record's inline value)
    // and leaves its error file empty.
    const std::string drives(300, 'd');
    b.tree.Script(k.script, std::string(kIdleScript) + "printf 'VM one' > ../aproc/shell/" + k.files[0] +
                                "\nprintf 'DISK one, two' > ../aproc/shell/" + k.files[1] +
                                "\nprintf 'NIC eth0 eth1' > ../aproc/shell/" + k.files[2] + "\nprintf '" + drives +
                                "' > ../aproc/shell/" + k.files[3] + "\n: > ../aproc/shell/" + k.error + "\n");
    b.tree.Remove(k.files[0]);  // no virtual machine file: the script runs

    EXPECT_EQ(b.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(b.Runs(), 1);
    // "VM one" has 6 characters: no item.
    EXPECT_EQ(Items(*b.labor, k), Oid(k, 1) + " null\n" + Oid(k, 2) + " str \"DISK one, two\"\n" + Oid(k, 3) +
                                      " str \"NIC eth0 eth1\"\n" + Oid(k, 4) + " str \"" + drives + "\"\n");
    const std::string code = k.code;
    ExpectCheckOid(*b.labor, {{Oid(k, 2).c_str(), 1},
                              {Oid(k, 1).c_str(), -1},
                              {code.c_str(), -1},
                              {(code + ".2").c_str(), -1},
                              {"", -1},
                              {"4.3.10.0", -1},
                              {(code + ".5.0").c_str(), -1}});

    // Written just now: fresh, so the next gathers read without running the script again.
    EXPECT_EQ(b.Perf(), 1);
    EXPECT_EQ(b.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(b.Runs(), 1);
    // More than 50 seconds old: the next gather runs it.
    b.tree.SetMtime(k.files[0], fgClockNow() - 51);
    EXPECT_EQ(b.Perf(), 1);
    EXPECT_EQ(b.Runs(), 2);
  }
}

TEST(VirtFileLabor, PrintModeEchoesEachText) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.code);
    Bench b(k, kTexts);
    g_nPrint = 1;
    testing::internal::CaptureStderr();
    b.labor->fINVGatherStart(nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    g_nPrint = 0;
    const std::string code = k.code;
    EXPECT_NE(err.find(code + " VM_INFO:[virtual machines text]\n"), std::string::npos) << err;
    EXPECT_NE(err.find(code + " VDISK_INFO:[virtual disks text]\n"), std::string::npos) << err;
    EXPECT_NE(err.find(code + " VNWT_INFO:[virtual network text]\n"), std::string::npos) << err;
    EXPECT_NE(err.find(code + " VDRV_INFO:[virtual drives text]\n"), std::string::npos) << err;
  }
}

TEST(VirtFileLabor, TextOfTenCharactersGivesNoItem) {
  struct Case {
    size_t length;
    int answer;
  } cases[] = {{0, -1}, {10, -1}, {11, 1}, {127, 1}, {128, 1}};
  for (const Kind& k : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.code) + " length " + std::to_string(c.length));
      Bench b(k, kTexts);
      b.tree.Put(k.files[0], std::string(c.length, 'v'));
      b.labor->fINVGatherStart(nullptr);
      ExpectCheckOid(*b.labor, {{Oid(k, 1).c_str(), c.answer}});
      if (c.answer == 1) {
        EXPECT_EQ(Line(*b.labor, Oid(k, 1)), Oid(k, 1) + " str \"" + std::string(c.length, 'v') + "\"");
      }
    }
  }
}

TEST(VirtFileLabor, GrowingFileIsReadWholeIntoALargerBuffer) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.code);
    Bench b(k, kTexts);
    const time_t now = fgClockNow();
    b.tree.Put(k.files[0], std::string(500, 'a'), now - 2);
    b.labor->fINVGatherStart(nullptr);
    EXPECT_EQ(b.labor->m_nVMInfoListSize, 1024);
    EXPECT_EQ(Line(*b.labor, Oid(k, 1)), Oid(k, 1) + " str \"" + std::string(500, 'a') + "\"");

    b.tree.Put(k.files[0], std::string(2999, 'b') + "!", now - 1);
    EXPECT_EQ(b.Perf(), 1);
    EXPECT_EQ(b.labor->m_nVMInfoListSize, 4024);
    EXPECT_EQ(std::strlen(b.labor->m_pstrVMInfoList), 3000u);
    EXPECT_EQ(Line(*b.labor, Oid(k, 1)), Oid(k, 1) + " str \"" + std::string(2999, 'b') + "!\"");
    EXPECT_EQ(b.Runs(), 0);
  }
}

TEST(VirtFileLabor, RewriteWithinTheSameSecondIsNotRead) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.code);
    Bench b(k, kTexts);
    const time_t second = fgClockNow() - 3;
    b.tree.Put(k.files[1], "first disk text", second);
    b.labor->fINVGatherStart(nullptr);
    b.tree.Put(k.files[1], "second disk text", second);
    EXPECT_EQ(b.Perf(), 1);
    EXPECT_EQ(Line(*b.labor, Oid(k, 2)), Oid(k, 2) + " str \"first disk text\"");
    b.tree.SetMtime(k.files[1], second + 1);
    EXPECT_EQ(b.Perf(), 1);
    EXPECT_EQ(Line(*b.labor, Oid(k, 2)), Oid(k, 2) + " str \"second disk text\"");
  }
}

TEST(VirtFileLabor, ErrorFileHoldingAnyByteStopsAllReading) {
  struct Case {
    const char* error;  // nullptr: no error file
    bool read;
  } cases[] = {{nullptr, true}, {"", true}, {"x", false}, {"virsh not found\n", false}};
  for (const Kind& k : kKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.code) + " error " + (c.error != nullptr ? c.error : "(none)"));
      Bench b(k, kTexts);
      b.labor->fINVGatherStart(nullptr);
      const std::string before = Items(*b.labor, k);
      const time_t later = fgClockNow() + 5;
      for (int i = 0; i < 4; ++i) b.tree.Put(k.files[i], "new text of file " + std::to_string(i), later);
      if (c.error == nullptr) {
        b.tree.Remove(k.error);
      } else {
        b.tree.Put(k.error, c.error);
      }
      EXPECT_EQ(b.Perf(), 1);
      if (c.read) {
        EXPECT_EQ(Line(*b.labor, Oid(k, 4)), Oid(k, 4) + " str \"new text of file 3\"");
      } else {
        EXPECT_EQ(Items(*b.labor, k), before);
        // An inventory gather adds the texts of the last good read again.
        EXPECT_EQ(b.labor->fINVGatherStart(nullptr), 1);
        EXPECT_EQ(Items(*b.labor, k), before);
      }
    }
  }
}

TEST(VirtFileLabor, MissingFileEmptiesItsCacheAndItsItemGoesAtTheNextInventory) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.code);
    Bench b(k, kTexts);
    b.labor->fINVGatherStart(nullptr);
    const time_t old = b.labor->m_nVNWT_mtime;
    b.tree.Remove(k.files[2]);
    EXPECT_EQ(b.labor->fGetVNWTInfo(), 1);
    EXPECT_STREQ(b.labor->m_pstrVNWTInfoList, "");
    // The performance gather leaves the item as it is; the next inventory drops it.
    EXPECT_EQ(b.Perf(), 1);
    EXPECT_EQ(Line(*b.labor, Oid(k, 3)), Oid(k, 3) + " str \"virtual network text\"");
    EXPECT_EQ(b.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Line(*b.labor, Oid(k, 3)), Oid(k, 3) + " null");
    // Back with the modification time it had before: read again.
    b.tree.Put(k.files[2], "virtual network text", old);
    EXPECT_EQ(b.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Line(*b.labor, Oid(k, 3)), Oid(k, 3) + " str \"virtual network text\"");
  }
}

TEST(VirtFileLabor, UnreadableOrShortFileLeavesAnEmptyCache) {
  // sysfs files report 4096 bytes and hold fewer: the read comes back short.
  const char kSysfs[] = "/sys/kernel/uevent_seqnum";
  struct stat sys;
  const bool haveSysfs = ::stat(kSysfs, &sys) == 0 && sys.st_size > 64;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.code);
    Bench b(k, kTexts);
    UnitLogCapture log;
    b.labor->fINVGatherStart(nullptr);
    // A folder in place of the file: it opens, but reading it fails.
    b.tree.Remove(k.files[3]);
    ASSERT_EQ(::mkdir(b.tree.Shell(k.files[3]).c_str(), 0755), 0);
    b.tree.SetMtime(k.files[3], fgClockNow() + 7);
    EXPECT_EQ(b.labor->fGetVDRVInfo(), -1);
    EXPECT_STREQ(b.labor->m_pstrVDRVInfoList, "");
    EXPECT_TRUE(log.Has("VDRV file read failed")) << log.Text();
    // Not tried again until it changes.
    EXPECT_EQ(b.labor->fGetVDRVInfo(), 1);
    if (!haveSysfs) continue;
    b.tree.Remove(k.files[1]);
    ASSERT_EQ(::symlink(kSysfs, b.tree.Shell(k.files[1]).c_str()), 0);
    EXPECT_EQ(b.labor->fGetVDISKInfo(), -1);
    EXPECT_STREQ(b.labor->m_pstrVDISKInfoList, "");
  }
  if (!haveSysfs) GTEST_SKIP() << "no sysfs file with a reported size above its content here";
}

TEST(VirtFileLabor, PerformanceGatherKeepsToItsMinimumTimeAndCreatesNoItem) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.code);
    Bench b(k, kTexts);
    b.labor->fSetTAVMinimumTime(50);
    b.tree.Put(k.files[0], "short");  // no item at the inventory
    b.labor->fINVGatherStart(nullptr);
    // The first performance gather after an inventory gather runs; the next one waits 50 s.
    EXPECT_EQ(b.labor->fTAVGatherStart(nullptr), 1);
    const time_t later = fgClockNow() + 5;
    b.tree.Put(k.files[0], "now long enough for an item", later);
    b.tree.Put(k.files[1], "virtual disks text, changed", later);
    EXPECT_EQ(b.labor->fTAVGatherStart(nullptr), 0);
    EXPECT_EQ(Line(*b.labor, Oid(k, 2)), Oid(k, 2) + " str \"virtual disks text\"");
    // A real-time request gathers at once: the disk item changes, the missing one stays missing.
    EXPECT_EQ(b.Perf(), 1);
    EXPECT_EQ(Items(*b.labor, k), Oid(k, 1) + " null\n" + Oid(k, 2) + " str \"virtual disks text, changed\"\n" +
                                      Oid(k, 3) + " str \"virtual network text\"\n" + Oid(k, 4) +
                                      " str \"virtual drives text\"\n");
    EXPECT_EQ(b.labor->fINVGatherStart(nullptr), 1);
    EXPECT_EQ(Line(*b.labor, Oid(k, 1)), Oid(k, 1) + " str \"now long enough for an item\"");
  }
}

}  // namespace
