// The column logger's passes: long and unfinished lines, the three types of following, shrunk
// files, the newest matching file, entries that share a file, the output-directory limit, the
// per-pass result limit, files that appear late, passes without hits, line patterns and name
// patterns that are refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SieveTree.h"

namespace {

using sievetest::Entry;
using sievetest::F;
using sievetest::Hit;
using sievetest::R;
using sievetest::Rec;

const std::string kEveryLine = Rec({"1", "0", "zz", "2"});  // column 1 differs from "zz"

// The hit lines of entry `entry` for lines without a comma.
std::vector<std::string> Hits(const std::vector<std::string>& lines, int entry = 1) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back(Hit(entry, 2, 0, 1, "Value[" + l + "] != zz", l));
  return out;
}

// An entry whose every line hits; "@" in the name stands for the test's folder.
Entry Follow(int type, int check = 1, const std::string& name = "@/app.log", int nn = 1) {
  Entry e;
  e.nn = nn;
  e.type = type;
  e.check = check;
  e.name = name;
  e.chr = kEveryLine;
  return e;
}

enum class Do { Append, Write, Pass, MTime, Fill, LogHas, Paused };
struct Step {
  Do what;
  std::string file;  // under the test's folder
  std::string text;
  std::vector<std::string> want;
  long long when = 0;
};
Step Append(const std::string& f, const std::string& t) { return {Do::Append, f, t, {}}; }
Step Write(const std::string& f, const std::string& t) { return {Do::Write, f, t, {}}; }
Step PassGives(std::vector<std::string> want) { return {Do::Pass, "", "", std::move(want)}; }
Step MTime(const std::string& f, long long when) { return {Do::MTime, f, "", {}, when}; }
Step Fill(long long n) { return {Do::Fill, "", "", {}, n}; }
Step LogHas(const std::string& t) { return {Do::LogHas, "", t, {}}; }
Step Paused(long long us) { return {Do::Paused, "", "", {}, us}; }

struct GatherCase {
  const char* name;
  std::vector<Entry> entries;
  std::vector<Step> steps;
  std::string header = "";  // configuration lines before the defaults
};

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line" + std::to_string(i) + "\n";
  return out;
}
std::vector<std::string> LineHits(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) lines.push_back("line" + std::to_string(i));
  return Hits(lines);
}

TEST(SievelogGather, PassesFollowTheFilesTheseWays) {
  const long long t0 = 1700000000;
  const std::string longLine(600, 'a');
  Entry second = Follow(2, 1, "@/app.log", 2);
  second.delim = ";" + F + "NULL";
  second.chr = Rec({"2", "0", "zz", "2"});
  Entry graded = Follow(2);
  graded.pattern = "3" + R + "error" + F + "warn";
  Entry closed = Follow(2);
  closed.pattern = "";
  Entry quiet = Follow(2);
  quiet.chr = "NULL";
  std::string longLines;  // 1,600 lines of two chunks each
  for (int i = 0; i < 1600; ++i) longLines += std::string(300, 'b') + "\n";

  const std::vector<GatherCase> cases = {
      {"a line over 255 characters is one line", {Follow(2)},
       {Append("app.log", longLine + "\n"), PassGives(Hits({longLine}))}},
      {"an unfinished last line is read again once complete", {Follow(2)},
       {Append("app.log", "one\ntwo"), PassGives(Hits({"one"})), Append("app.log", "2\n"), PassGives(Hits({"two2"}))}},
      {"type 0 reads only what comes after its start", {Follow(0)},
       {Write("app.log", "old\n"), PassGives({}), Append("app.log", "new\n"), PassGives(Hits({"new"}))}},
      {"type 2 reads the file once, then only new lines", {Follow(2)},
       {Write("app.log", "old\n"), PassGives(Hits({"old"})), PassGives({}), Append("app.log", "new\n"),
        PassGives(Hits({"new"}))}},
      {"type 1 reads the whole file at every pass", {Follow(1)},
       {Write("app.log", "a\n"), PassGives(Hits({"a"})), Append("app.log", "b\n"), PassGives(Hits({"a", "b"}))}},
      {"a file that shrinks is read from its start", {Follow(2)},
       {Write("app.log", "aaaa\nbbbb\n"), PassGives(Hits({"aaaa", "bbbb"})), Write("app.log", "cc\n"),
        PassGives(Hits({"cc"}))}},
      {"the newest matching file is followed, a newer one from its start", {Follow(2, 0, "@/app_[YYYYMMDD].log")},
       {Write("app_20240101.log", "first\n"), Write("app_20240102.log", "second\n"),
        MTime("app_20240101.log", t0 - 100), MTime("app_20240102.log", t0 - 200), PassGives(Hits({"first"})),
        Append("app_20240102.log", "more\n"), MTime("app_20240102.log", t0 - 50),
        PassGives(Hits({"second", "more"}))}},
      {"two entries share one reading with the first one's delimiter", {Follow(2), second},
       {Append("app.log", "a,b;c\n"),
        PassGives({Hit(1, 2, 0, 1, "Value[a] != zz", "a,b;c"), Hit(2, 2, 0, 2, "Value[b;c] != zz", "a,b;c")}),
        PassGives({}), Append("app.log", "d\n"), PassGives(Hits({"d"}))}},
      {"199 output entries let a pass read, 200 stop it", {Follow(2)},
       {Fill(199), Append("app.log", "x\n"), PassGives(Hits({"x"})), Fill(200), Append("app.log", "y\n"),
        PassGives({}), LogHas("Old Event Count = 200"), Fill(199), PassGives(Hits({"y"}))}},
      {"after 100 result lines a pass tests no more lines of the file", {Follow(2)},
       {Append("app.log", Lines(1, 150)), PassGives(LineHits(1, 101)), Append("app.log", "next\n"),
        PassGives(Hits({"next"}))}},
      {"a type 0 file missing at the first pass is read from its start", {Follow(0)},
       {PassGives({}), LogHas("log file open fail"), Write("app.log", "first\n"), PassGives(Hits({"first"}))}},
      {"a pass without hits leaves no result file", {Follow(2)}, {Append("app.log", "zz\n"), PassGives({})}},
      {"graded line patterns let their lines through", {graded},
       {Append("app.log", "an error\na warning\nnothing\n"), PassGives(Hits({"an error", "a warning"}))}},
      {"an empty line pattern value lets no line through", {closed},
       {Append("app.log", "a\n"), PassGives({}), LogHas("Log pattern add fail : ")}},
      {"a name with a token cut by '-' is refused", {Follow(2, 1, "@/app_[YYYY-MM].log")},
       {PassGives({}), LogHas("[-4] log file name is invalid pattern : ")}},
      {"reading pauses 0.2 s after every 800 chunks, whatever LINE_WAIT_CNT says", {quiet},
       {Append("app.log", longLines), PassGives({}), Paused(4 * 200000), Append("app.log", longLines.substr(0, 301 * 399)),
        PassGives({}), Paused(0)},
       "LINE_WAIT_CNT=1\n"},
  };
  for (const GatherCase& c : cases) {
    SCOPED_TRACE(c.name);
    sievetest::Tree tree;
    std::vector<Entry> entries = c.entries;
    for (Entry& e : entries) {
      const size_t at = e.name.find('@');
      if (at != std::string::npos) e.name.replace(at, 1, tree.tmp.path());
    }
    auto s = tree.Load(entries, c.header);
    ASSERT_NE(s, nullptr);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      const std::string path = tree.tmp.file(step.file);
      switch (step.what) {
        case Do::Append: sievetest::Tree::Append(path, step.text); break;
        case Do::Write: tree.tmp.write(step.file, step.text); break;
        case Do::Pass: {
          const std::vector<std::string> got = tree.Pass(s.get());
          EXPECT_EQ(got, step.want);
          break;
        }
        case Do::MTime: {
          const struct timespec times[2] = {{step.when, 0}, {step.when, 0}};
          ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
          break;
        }
        case Do::Fill:
          for (long long k = 0; k < 1000; ++k) {
            const std::string f = tree.result() + "keep_" + std::to_string(k);
            if (k < step.when) {
              sievetest::Tree::Append(f, "");
            } else {
              ::unlink(f.c_str());
            }
          }
          break;
        case Do::LogHas: EXPECT_NE(tree.Log().find(step.text), std::string::npos) << step.text; break;
        case Do::Paused: EXPECT_EQ(tree.pausedUs, step.when); break;
      }
    }
  }
}

// A pass leaves one result file under the "out_" name of its start time, none under "ing_",
// and none at all when nothing hit.
TEST(SievelogGather, ResultFileIsNamedByThePassStart) {
  sievetest::Tree tree;
  auto s = tree.Load({Follow(2, 1, tree.app())});
  ASSERT_NE(s, nullptr);
  sievetest::Tree::Append(tree.app(), "a\n");
  tree.clock.clock.set(1733382489);  // 2024-12-05 07:08:09 UTC
  s->fLogGather();
  EXPECT_EQ(tooltest::Names(tree.result()), (std::vector<std::string>{"out_20241205-070809"}));
  EXPECT_EQ(ReadFile(tree.result() + "out_20241205-070809"), Hits({"a"})[0]);
  ::unlink((tree.result() + "out_20241205-070809").c_str());
  tree.clock.clock.advance(1);
  s->fLogGather();
  EXPECT_TRUE(tooltest::Names(tree.result()).empty());
}

TEST(SievelogGather, LogValidDayIsKeptWithinOneToAThousand) {
  struct Case {
    const char* text;
    int days;
  } cases[] = {{"0", 7}, {"-3", 7}, {"1", 1}, {"2", 2}, {"1000", 1000}, {"5000", 1000}, {"x", 7}};
  for (const Case& c : cases) EXPECT_EQ(fgSievelogValidDay(c.text), c.days) << c.text;
}

}  // namespace
