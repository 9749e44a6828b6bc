// Web statistics lists: one interval of keyed adds (client IP, URL with size and time, distinct
// sizes and times) and the four top selections, beside mawk counting the same keys and summing
// the sizes of an access log with the same lines. Run by hand:
//   bench_webstats [--benchmark_filter=...]   (needs mawk for the reference; the log is written
//   once into $TMPDIR)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "labors/netweb/WebTopSelect.h"

namespace {

// One access-log request: the fields the job's thread adds to its lists.
struct Request {
  std::string ip;
  std::string url;
  int size;
  int time;
};

// n requests over 10,000 client IPs, 5,000 URLs and 100,000 sizes, drawn with a fixed seed.
const std::vector<Request>& Requests(size_t n) {
  static std::vector<Request> all;
  if (all.size() < n) {
    all.clear();
    std::mt19937 rng(43);
    all.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const unsigned ip = rng() % 10000, url = rng() % 5000;
      all.push_back({"10." + std::to_string(ip / 256) + "." + std::to_string(ip % 256) + ".7",
                     "/page" + std::to_string(url) + ".html", static_cast<int>(rng() % 100000),
                     static_cast<int>(rng() % 5000)});
    }
  }
  return all;
}

void BM_IntervalAddsAndSelections(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<Request>& requests = Requests(n);
  for (auto _ : state) {
    CWebIPList ips, ipTop;
    CWebUrlList urls, urlTop;
    CWebDataTransferList sizes, sizeTop;
    CWebResponseList times, timeTop;
    for (size_t i = 0; i < n; ++i) {
      const Request& r = requests[i];
      ips.fAddIP(r.ip.c_str());
      urls.fAddURL(r.url.c_str(), static_cast<uint64_t>(r.size), static_cast<uint64_t>(r.time));
      sizes.fAddURLTransfer(r.url.c_str(), r.size, r.ip.c_str());
      times.fAddURLResponse(r.url.c_str(), r.time, r.ip.c_str());
    }
    fQSort(ips, ipTop);
    fQSort(urls, urlTop);
    fQSort2(sizes, sizeTop);
    fQSort3(times, timeTop);
    benchmark::DoNotOptimize(ipTop.fGetHeadNode());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_IntervalAddsAndSelections)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same requests as combined-format lines (about 84 bytes each: 84 MB for a million), written once.
std::string LogFile(size_t n) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_webstats_" + std::to_string(n) + ".log";
  if (::access(path.c_str(), R_OK) == 0) return path;
  FILE* f = std::fopen(path.c_str(), "w");
  const std::vector<Request>& requests = Requests(n);
  for (size_t i = 0; i < n; ++i) {
    std::fprintf(f, "%s - - [17/Dec/2026:10:00:00 +0000] \"GET %s HTTP/1.1\" 200 %d\n", requests[i].ip.c_str(),
                 requests[i].url.c_str(), requests[i].size);
  }
  std::fclose(f);
  return path;
}

void BM_MawkCountsTheSameLog(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string log = LogFile(n);
  const std::string cmd = "mawk '{ ip[$1]++; url[$7]++; size[$10]++; sum += $10 } END { print sum }' " + log +
                          " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("mawk failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_MawkCountsTheSameLog)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
