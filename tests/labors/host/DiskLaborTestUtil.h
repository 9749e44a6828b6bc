// Helpers of the disk I/O labor tests: a host root laid out from a disk fixture (partition
// table, counters, SCSI list, hardware list, device links), a run-time tree whose partition
// script prints that table, and a per-disk labor on both.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HostLaborTestUtil.h"
#include "labors/host/CDiskIOLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/MetricTestUtil.h"
#include "support/ManualClock.h"

namespace disklabor {

// A host root: proc/partitions, proc/diskstats (a sample of the case), proc/scsi/scsi and
// etc/sysconfig/hwconf when the case has them, and sys/block/<disk>/device links.
class DiskRoot {
 public:
  DiskRoot(const std::string& partitions, const std::string& diskstats) {
    m_dir.write("proc/partitions", partitions);
    Stats(diskstats);
  }
  // Replaces proc/diskstats whole.
  void Stats(const std::string& text) const {
    const std::string tmp = m_dir.write("proc/.diskstats.new", text);
    std::rename(tmp.c_str(), m_dir.file("proc/diskstats").c_str());
  }
  void Put(const std::string& rel, const std::string& text) const { m_dir.write(rel, text); }
  // sys/block/<disk>/device -> target.
  void Link(const std::string& disk, const std::string& target) const {
    m_dir.write("sys/block/" + disk + "/.keep", "");
    if (symlink(target.c_str(), m_dir.file("sys/block/" + disk + "/device").c_str()) != 0) {
    }
  }
  const std::string& path() const { return m_dir.path(); }

 private:
  TempDir m_dir;
};

inline std::string DiskCase(const std::string& file) { return ReadFile(CaseFile("disk-labor", file)); }

// The generated case: its partition table and first counters, the SCSI and hardware lists and
// the device links of its SCSI, NVMe and virtio disks.
inline void LayGeneratedCase(const DiskRoot& root) {
  root.Put("proc/scsi/scsi", DiskCase("proc/scsi/scsi"));
  root.Put("etc/sysconfig/hwconf", DiskCase("etc/sysconfig/hwconf"));
  root.Link("sda", "../../../0:0:0:0");
  root.Link("sdb", "../../../1:0:0:0");
  root.Link("sr0", "../../../2:0:0:0");
  root.Link("nvme0n1", "../../nvme0");
  root.Link("vda", "../../../virtio1");
}

// A per-disk labor on a host root, with the run-time tree as working directory and the clock
// the test drives.
struct DiskLabor {
  SettingsReset settings;
  std::unique_ptr<ScopedManualClock> manual;
  RunTree tree;
  ScopedChdir cwd{tree.bin()};
  DiskRoot root;
  int markers;
  std::unique_ptr<CDiskIOLabor> labor;

  // manualClock false: the system clock (for the string setting's threads, whose naps would
  // race a test clock on).
  DiskLabor(const std::string& partitions, const std::string& diskstats, int strType = 0, int maxRows = 20,
            bool manualClock = true)
      : manual(manualClock ? std::make_unique<ScopedManualClock>(1700000000) : nullptr), root(partitions, diskstats) {
    g_nDiskStrType = strType;
    g_nDiskMaxGatherCnt = maxRows;
    g_nDskCdromGatherFlag = 0;
    markers = std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", root.path().c_str());
    tree.script("TAVAgent/bin/shell/LINUX/partitions.sh",
                "#!/bin/sh\nexec cat '" + root.path() + "/proc/partitions'\n");
    labor = std::make_unique<CDiskIOLabor>();
    labor->fSetRoot(root.path().c_str());
    labor->fSetOsVersion(6, 18, 0);
    labor->fSetINVMinimumTime(43200);
  }
  ~DiskLabor() {
    labor.reset();
    manual.reset();
    g_nDiskStrType = 0;
    g_nDiskMaxGatherCnt = 20;
    g_nDskCdromGatherFlag = 0;
  }
  // Starts the inventory thread and waits until its first pass is the table.
  bool Inventory(double seconds = 20) {
    return WaitFor(
        [&] {
          labor->fINVGatherStart(nullptr);
          return labor->m_nIsLnkList == 1;
        },
        seconds);
  }
  // The first gather (a first sample, a second's wait, a gather over that second), then the
  // second counters ten seconds on and the gather over them.
  int GatherOver(const std::string& second) {
    if (labor->fTAVGatherStart(nullptr) != 1) return 0;
    root.Stats(second);
    manual->clock.advance(10);
    return labor->fTAVGatherStart(nullptr);
  }
};

}  // namespace disklabor
