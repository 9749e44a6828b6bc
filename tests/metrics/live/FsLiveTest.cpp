// Live check of the file-system reader against df, printed side by side, in a private mount
// and network namespace: tmpfs mounts of 1000000 KB (left out), 1000004 KB and one whose
// mount point holds blanks (listed), and an NFS mount of a server without a portmapper.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../FsTestUtil.h"
#include "../MetricTestUtil.h"
#include "metrics/CMM_FS_Info.h"
#include "metrics/CSSUtil.h"
#include "support/NetNamespace.h"

namespace {
constexpr int kSkip = 77;

// Runs a program with its arguments (no shell) and returns its standard output.
std::string Run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

// df's figures of one mount, in the order asked: KB size, used, available, use%, then inode
// total, used, free, use% (-1 for "-").
struct DfRow {
  double v[8];
};

std::vector<DfRow> Df(const std::vector<std::string>& mounts) {
  std::vector<std::string> argv = {"df", "-k", "--output=size,used,avail,pcent,itotal,iused,iavail,ipcent", "--"};
  argv.insert(argv.end(), mounts.begin(), mounts.end());
  std::istringstream in(Run(argv));
  std::string line;
  std::vector<DfRow> rows;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::istringstream words(line);
    DfRow r;
    for (double& x : r.v) {
      std::string w;
      words >> w;
      x = (w.empty() || w == "-") ? -1 : std::atof(w.c_str());
    }
    rows.push_back(r);
  }
  return rows;
}

// Compares one figure and prints it beside df's; counts a failure in *bad.
void Side(const std::string& mount, const char* what, double ours, double theirs, double tol, int* bad) {
  bool ok = std::fabs(ours - theirs) <= tol;
  std::printf("%-28.28s %-10s reader %16.2f  df %16.2f  (tolerance %.2f)%s\n", mount.c_str(), what, ours, theirs, tol,
              ok ? "" : "  MISMATCH");
  if (!ok) ++*bad;
}

// The body run inside the namespaces: 0 when every figure matched, else the mismatches.
int CompareInNamespace(const std::string& mnt, const std::string& root) {
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !LoopbackUp()) return kSkip;
  const std::string small = mnt + "/small";
  const std::string big = mnt + "/big";
  const std::string spaced = mnt + "/a temporary folder b";
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1000000k") != 0 ||
      mount("tmpfs", big.c_str(), "tmpfs", 0, "size=1000004k") != 0 ||
      mount("tmpfs", spaced.c_str(), "tmpfs", 0, "size=2000000k") != 0) {
    return kSkip;
  }
  // Something on the tests' own mounts, so used and free are not all zero.
  FILE* f = std::fopen((big + "/data").c_str(), "w");
  if (f != nullptr) {
    std::string block(300000, 'x');
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }

  ScopedFsReset reset;
  CMM_FS_Info fs;  // the real /etc/mtab and the real statfs64
  if (fs.fMGetFileSys() == nullptr) return 100;
  std::vector<ST_FS> recs;
  while (ST_FS* r = fs.fMGetFileSysNext()) recs.push_back(*r);
  std::vector<std::string> mounts;
  for (const ST_FS& r : recs) mounts.push_back(r.l_strFSname);
  std::vector<DfRow> df = Df(mounts);
  int bad = 0;
  if (df.size() != recs.size()) {
    std::printf("df gave %zu lines for %zu mounts\n", df.size(), recs.size());
    return 101;
  }
  auto listed = [&](const std::string& m) { return std::find(mounts.begin(), mounts.end(), m) != mounts.end(); };
  if (listed(small)) {
    ++bad;
    std::printf("%s (1000000 KB) is listed\n", small.c_str());
  }
  if (!listed(big) || !listed(spaced)) {
    ++bad;
    std::printf("a test mount above 1000000 KB is missing\n");
  }
  for (size_t i = 0; i < recs.size(); ++i) {
    const ST_FS& r = recs[i];
    const double* d = df[i].v;
    const bool ours = r.l_strFSname == big || r.l_strFSname == spaced;
    struct statfs64 st;
    // df rounds partial KB up where fragments are below 1 KB; the reader rounds down.
    const double kbTol = (statfs64(r.l_strFSname, &st) == 0 && st.f_frsize > 0 && st.f_frsize < 1024) ? 1 : 0;
    const double band = ours ? kbTol : std::max(kbTol, static_cast<double>(r.l_ulTotDskSize) * 0.001);
    const double iband = ours ? 0 : static_cast<double>(r.l_ulTotIndSize) * 0.001;
    Side(r.l_strFSname, "size KB", r.l_ulTotDskSize, d[0], kbTol, &bad);
    Side(r.l_strFSname, "used KB", r.l_ulUsdDskSize, d[1], band, &bad);
    Side(r.l_strFSname, "avail KB", r.l_ulAvaDskSize, d[2], band, &bad);
    Side(r.l_strFSname, "use %", r.l_dDskUsage, d[3], 1.0, &bad);
    Side(r.l_strFSname, "inodes", r.l_ulTotIndSize, std::max(0.0, d[4]), 0, &bad);
    if (d[4] > 0) {
      Side(r.l_strFSname, "iused", r.l_ulUsdIndSize, d[5], iband, &bad);
      Side(r.l_strFSname, "ifree", r.l_ulFreIndSize, d[6], iband, &bad);
      Side(r.l_strFSname, "iuse %", r.l_dIndUsage, d[7], 1.0, &bad);
    }
  }
  // The table form lists the same file systems.
  if (fs.fGetFileSystem() != static_cast<int>(recs.size())) {
    ++bad;
    std::printf("table rows differ\n");
  }

  // The same mounts and an NFS mount whose server has no portmapper: with NFS reported and
  // the server check on, the NFS mount is left out and only noted in the NFS list.
  std::string mtab;
  CSSUtil::fFile2Str("/proc/self/mounts", &mtab);
  mtab += "127.0.0.1:/export " + mnt + "/nfs nfs rw,vers=3,addr=127.0.0.1 0 0\n";
  FILE* m = std::fopen((root + "/etc/mtab").c_str(), "w");
  if (m == nullptr) return 102;
  std::fputs(mtab.c_str(), m);
  std::fclose(m);
  FsSettings s;
  s.nfsCheck = 1;
  s.Apply();
  CMM_FS_Info nfs;
  nfs.fSetHostRoot(root.c_str());
  nfs.fSetNFSFlag(1);
  const int rows = nfs.fGetFileSystem();
  const std::string text = nfs.fGetFSInfo();
  const std::string list = ReadFile("../aproc/shell/NFSList.dat");
  std::printf("with the NFS mount: %d rows; NFS list: %s", rows, list.c_str());
  if (rows != static_cast<int>(recs.size()) || text.find(mnt + "/nfs") != std::string::npos) ++bad;
  if (list != mnt + "/nfs|127.0.0.1:/export\n") ++bad;
  return bad > 50 ? 50 : bad;
}
}  // namespace

TEST(LiveCompare, FileSystemsAgainstDf) {
  if (Capture("command -v df 2>/dev/null").empty()) GTEST_SKIP() << "df (coreutils) is not installed";
  RunTree tree;
  ScopedChdir cd(tree.bin());
  TempDir mnt;
  TempDir root;
  for (const char* d : {"small/.keep", "big/.keep", "a temporary folder b/.keep", "nfs/.keep"}) mnt.write(d, "");
  root.write("etc/.keep", "");
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(kSkip);
    int rc = CompareInNamespace(mnt.path(), root.path());
    std::fflush(stdout);
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no private mount and network namespace here (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "mismatches, see the lines marked MISMATCH above";
}
