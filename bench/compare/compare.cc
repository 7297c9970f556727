// compare: builds the same pages with our modules, SQLite FTS5 and Xapian,
// runs the same queries against the three, checks that they agree page for
// page, and prints build times, sizes, memory and query latencies with the
// ratios of ours to the others and to the tokenising floor.
//
// Each build runs in a child process of its own (this program again, with
// --child), so that its time and peak memory are its own. Queries run here.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "bench/compare/measure.h"
#include "bench/compare/systems.h"

namespace fs = std::filesystem;

namespace {

// The order carries meaning. The three systems that answer queries come before kFloor, so loops up
// to kFloor cover just those and loops up to kSystems also take in the tokenising pass.
// kSystemNames is indexed by these values and must keep the same order.
enum System { kOurs, kFts5, kXapian, kFloor, kSystems };
const char *const kSystemNames[kSystems] = {"ours", "fts5", "xapian", "floor"};

struct Options {
  int runs = 5;
  int queries = 1000;
  uint64_t seed = 8;
  std::string stop;     // stop-word file; empty: none
  std::string work;     // scratch directory
  std::string modules;  // module images
  std::vector<std::string> query_on;
  std::string markdown, plot_data;
  bool keep = false;
  bool use[kSystems] = {true, true, true, true};  // systems to run
  std::vector<Corpus> corpora;
};

// Figures of one corpus.
struct BuildFigures {
  // One entry per finished run. An empty vector means the system did not run, and Report tests for
  // that before it prints sizes and memory.
  std::vector<double> seconds[kSystems];
  // Taken from the latest run; the floor writes no index, so its entry stays 0.
  uint64_t bytes[kSystems] = {};
  long memory_kib[kSystems] = {};  // peak resident memory the build added
};

struct QueryFigures {
  // Holds only correct answers from the timed passes, so a query that failed or mismatched adds no
  // latency here.
  std::vector<double> micros[kSystems][kQueryKinds];
  int count[kQueryKinds] = {};
};

// Points into Options::corpora, so that vector must neither grow nor go away while reports are in
// use.
struct CorpusReport {
  const Corpus *corpus;
  BuildModel model;
  BuildFigures build;
  bool queried = false;
  QueryFigures query;
};

// Resolving the link gives the running binary whatever argv[0] or the current directory is. The
// builds start this path again, and its directory is the default place for the modules.
std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

int Usage() {
  std::cerr << "usage: compare [options] NAME=FILE[,FILE...][@PAGES]...\n"
               "  --runs N         build runs and query passes per system (5)\n"
               "  --queries N      queries of each kind (1000)\n"
               "  --seed N         seed of the query draw (8)\n"
               "  --stop FILE      stop-word file for every system (none)\n"
               "  --work DIR       scratch directory for the indexes (a new one in /tmp)\n"
               "  --keep           keep the scratch directory\n"
               "  --modules DIR    directory of the module images (that of compare)\n"
               "  --query-on LIST  corpora whose queries run, comma-separated (all)\n"
               "  --systems LIST   systems to run: ours,fts5,xapian,floor (all)\n"
               "  --markdown FILE  write the report here too\n"
               "  --plot-data FILE write build medians by page count here\n";
  return 2;
}

// An empty string gives an empty list, and a trailing comma adds nothing, but "a,,b" gives an
// empty item in the middle.
std::vector<std::string> SplitList(const std::string &s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// ---- child: one build ----

// compare --child SYSTEM --index PATH --report FILE --skip FILE --stop FILE
//         --modules DIR CORPUS
int ChildMain(int argc, char **argv) {
  std::map<std::string, std::string> opt;
  std::string corpus_arg;
  for (int i = 1; i < argc; i++) {
    // Every option takes the argument after it as its value, stored without the dashes. The corpus
    // comes last and has no dashes, so it falls through to the other branch.
    if (strncmp(argv[i], "--", 2) == 0 && i + 1 < argc) {
      opt[argv[i] + 2] = argv[i + 1];
      i++;
    } else {
      corpus_arg = argv[i];
    }
  }
  Corpus corpus;
  if (!ParseCorpusArg(corpus_arg, corpus) || !LoadPages(corpus)) return 1;
  StartTokeniser();
  KeySet skip;
  if (!ReadKeys(opt["skip"], skip)) return 1;
  // Holds pointers to the local corpus and skip set, which both live until the build is over.
  const BuildInput in{&corpus, opt["index"], opt["stop"], &skip, opt["modules"]};
  const std::string &system = opt["child"];

  // Forget the peak of loading the pages, so that the peak read at the end is
  // the build's (writing 5 to clear_refs resets it).
  std::ofstream("/proc/self/clear_refs") << "5";
  // The pages are already in memory here, so subtracting this leaves what the build added: 300000
  // KiB now and a peak of 420000 KiB are reported as 120000.
  const long before_kib = SelfStatusKib("VmRSS");
  double seconds = 0;
  // Stays false when the system name matches no branch, so an unknown name ends in exit status 1.
  bool ok = false;
  uint64_t bytes = 0;
  if (system == "ours") {
    ok = BuildOurs(in, seconds);
    bytes = OurIndexBytes(in.index);
  } else if (system == "fts5") {
    ok = BuildFts5(in, seconds);
    bytes = PathBytes(in.index);
  } else if (system == "xapian") {
    ok = BuildXapian(in, seconds);
    bytes = PathBytes(in.index);
  } else if (system == "floor") {
    ok = RunFloor(in, seconds);
  }
  if (!ok) return 1;
  const long peak_kib = SelfStatusKib("VmHWM");
  std::ofstream report(opt["report"], std::ios::trunc);
  report << seconds << " " << bytes << " " << (peak_kib - before_kib) << "\n";
  // The flush makes a failed write show up in the exit status, which the parent checks before it
  // trusts the figures.
  return report.flush() ? 0 : 1;
}

// ---- parent ----

bool RunBuilds(const Options &o, const Corpus &c, const std::string &dir, BuildFigures &f) {
  const std::string skip_file = dir + "/skip.keys";
  const std::string report = dir + "/report";
  const std::string self = SelfPath();
  // Rebuilds the argument that ParseCorpusArg reads in the child, with absolute paths and the page
  // limit, so that parent and child work on the same pages. Two files and a limit give
  // "verse=/d/a.txt,/d/b.txt@4000".
  std::string corpus_arg = c.name + "=";
  for (size_t i = 0; i < c.files.size(); i++)
    corpus_arg += (i ? "," : "") + fs::absolute(c.files[i]).string();
  if (c.first != 0) corpus_arg += "@" + std::to_string(c.first);
  for (int run = 0; run < o.runs; run++) {
    for (int k = 0; k < kSystems; k++) {
      // With four systems, run 0 goes ours, fts5, xapian, floor and run 1 goes fts5, xapian,
      // floor, ours, so no system keeps the same place in every run.
      const int s = (k + run) % kSystems;  // a different order each run
      if (!o.use[s]) continue;
      const std::string index = dir + "/" + kSystemNames[s];
      std::vector<std::string> argv = {self,
                                       "--child",
                                       kSystemNames[s],
                                       "--index",
                                       index,
                                       "--report",
                                       report,
                                       "--skip",
                                       skip_file,
                                       "--stop",
                                       dir + "/stop.txt",
                                       "--modules",
                                       o.modules,
                                       corpus_arg};
      // Without this, a child that exits with 0 but writes nothing could pass off the figures of
      // the build before it.
      fs::remove(report);
      long child_rss;
      const int status = RunChild(argv, child_rss);
      std::ifstream in(report);
      double seconds;
      uint64_t bytes;
      long memory;
      // A missing or short report fails the extraction and counts as a failed build, even with
      // status 0.
      if (status != 0 || !(in >> seconds >> bytes >> memory)) {
        std::cerr << "compare: " << c.name << ": the " << kSystemNames[s]
                  << " build failed (status " << status << ")\n";
        return false;
      }
      f.seconds[s].push_back(seconds);
      f.bytes[s] = bytes;
      // Keeps the largest figure over the runs. It starts at 0, so a negative difference from the
      // child is shown as 0.
      f.memory_kib[s] = std::max(f.memory_kib[s], memory);
    }
    std::cerr << "." << std::flush;
  }
  return true;
}

// Our build's KSTOP.ERR lists the words it demoted; they must be the model's.
bool CheckDemoted(const std::string &ours_dir, const BuildModel &model, const std::string &name) {
  // Both sides are sets of fixed-length keys, so neither the order of the lines nor a repeated
  // word matters.
  KeySet seen;
  std::ifstream in(ours_dir + "/KSTOP.ERR", std::ios::binary);
  if (!in) {
    std::cerr << "compare: " << name << ": MISMATCH: our build left no KSTOP.ERR\n";
    return false;
  }
  std::string line;
  char key[kWordKeyLength];
  while (std::getline(in, line)) {
    // Lines may end in CR LF; a CR left on would become part of the word handed to NormalizeWord.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    NormalizeWord(line.c_str(), key, kWordKeyLength);
    seen.insert(std::string(key, kWordKeyLength));
  }
  if (seen == model.demoted) return true;
  std::cerr << "compare: " << name << ": MISMATCH: our build demoted " << seen.size()
            << " words, the model " << model.demoted.size() << "\n";
  return false;
}

// Shows at most eight pages, so that a mismatch on a frequent word still fits on one line of the
// message.
std::string Pages(const std::vector<int32_t> &pages) {
  std::string s;
  for (size_t i = 0; i < pages.size() && i < 8; i++) s += std::to_string(pages[i]) + " ";
  if (pages.size() > 8) s += "...";
  return s;
}

// Runs every query on every searcher: one pass that checks, then o.runs
// timed passes (which check again: a system must answer the same each time).
bool RunQueries(const Options &o, const std::vector<Query> &queries,
                Searcher *const searchers[kSystems], QueryFigures &f, const std::string &name) {
  int mismatches = 0;
  std::vector<int32_t> got;
  std::string error;
  // Counted once per query, not once per pass; the report prints it as the number of queries of
  // the kind.
  for (const Query &q : queries) f.count[static_cast<int>(q.kind)]++;
  for (int pass = 0; pass <= o.runs; pass++) {
    for (int k = 0; k < kFloor; k++) {
      // Rotates the order as the builds do, but over the three searchers: pass 1 goes fts5,
      // xapian, ours.
      const int s = (k + pass) % kFloor;
      if (searchers[s] == nullptr) continue;
      for (size_t i = 0; i < queries.size(); i++) {
        // The clock covers Run alone; sorting and comparing the answer come after the second
        // reading.
        const auto start = std::chrono::steady_clock::now();
        const bool ok = searchers[s]->Run(i, got, error);
        const auto end = std::chrono::steady_clock::now();
        // Systems may return pages in different orders, and the comparison below needs one order.
        // The expected pages must therefore be ascending.
        std::sort(got.begin(), got.end());
        if (!ok || got != queries[i].expect) {
          // Only the first 20 mismatches are printed, but all are counted, and the count decides
          // the result.
          if (mismatches++ < 20) {
            std::cerr << "compare: " << name << ": MISMATCH: " << kSystemNames[s] << " on \""
                      << OurQueryText(queries[i]) << "\": "
                      << (ok ? "got " + std::to_string(got.size()) + " pages " + Pages(got)
                             : "error " + error)
                      << ", expected " << queries[i].expect.size() << " pages "
                      << Pages(queries[i].expect) << "\n";
          }
          continue;
        }
        // Pass 0 only checks and warms up the indexes, so with 5 runs a query that is always
        // answered correctly gives 5 timings.
        if (pass > 0) {
          f.micros[s][static_cast<int>(queries[i].kind)].push_back(
              std::chrono::duration<double, std::micro>(end - start).count());
        }
      }
    }
    std::cerr << "q" << std::flush;
  }
  if (mismatches > 0) std::cerr << "compare: " << name << ": " << mismatches << " MISMATCHES\n";
  return mismatches == 0;
}

// The order of steps matters. The model needs the stop words, the skip file needs the words the
// model demoted, the builds read the skip file, and the queries need finished indexes. A failed
// build ends the corpus at once, while a wrong result only clears the return value.
bool RunCorpus(const Options &o, CorpusReport &r) {
  const Corpus &c = *r.corpus;
  const std::string dir = o.work + "/" + c.name;
  fs::create_directories(dir);
  KeySet stop;
  if (!o.stop.empty() && !ReadStopKeys(o.stop, stop)) {
    std::cerr << "compare: cannot read " << o.stop << "\n";
    return false;
  }
  // The children are always given dir/stop.txt, so an empty file stands for "no stop words".
  if (o.stop.empty()) {
    std::ofstream(dir + "/stop.txt", std::ios::trunc);
  } else {
    fs::copy_file(o.stop, dir + "/stop.txt", fs::copy_options::overwrite_existing);
  }
  std::cerr << c.name << " (" << c.pages.size() << " pages) " << std::flush;
  r.model = ModelBuild(c, stop, true);
  // Stop words and demoted words together. The children load this set as the keys to leave out, so
  // that a system without demotion of its own can index the same terms.
  KeySet skip = stop;
  skip.insert(r.model.demoted.begin(), r.model.demoted.end());
  if (!WriteKeys(dir + "/skip.keys", skip)) return false;

  if (!RunBuilds(o, c, dir, r.build)) return false;
  bool ok = !o.use[kOurs] || CheckDemoted(dir + "/ours", r.model, c.name);

  if (o.query_on.empty() ||
      std::find(o.query_on.begin(), o.query_on.end(), c.name) != o.query_on.end()) {
    const std::vector<Query> queries = DrawQueries(c, r.model, stop, o.queries, o.seed);
    std::unique_ptr<Searcher> owned[kFloor];
    if (o.use[kOurs]) owned[kOurs] = OpenOurs(dir + "/ours", o.modules);
    if (o.use[kFts5]) owned[kFts5] = OpenFts5(dir + "/fts5");
    if (o.use[kXapian]) owned[kXapian] = OpenXapian(dir + "/xapian");
    // Entries stay null for systems that were not chosen, and RunQueries passes over them. The
    // owned array keeps the searchers alive until the queries are done.
    Searcher *searchers[kSystems] = {};
    for (int s = 0; s < kFloor; s++) {
      if (!o.use[s]) continue;
      if (!owned[s]) {
        std::cerr << "compare: " << c.name << ": cannot open the " << kSystemNames[s] << " index\n";
        return false;
      }
      owned[s]->Prepare(queries);
      searchers[s] = owned[s].get();
    }
    r.queried = true;
    // RunQueries stands on the left so that it still runs when the check of the demoted words has
    // failed.
    ok = RunQueries(o, queries, searchers, r.query, c.name) && ok;
  }
  std::cerr << "\n";
  return ok;
}

// ---- report ----

std::string Fixed(double v, int digits) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// A figure, or "-" for a system that did not run.
std::string Cell(double v, int digits) { return v > 0 ? Fixed(v, digits) : "-"; }

// Gives "-" when either side is missing, which also rules out a division by zero; 1.5 against 3
// gives "0.50".
std::string Ratio(double a, double b) { return a > 0 && b > 0 ? Fixed(a / b, 2) : "-"; }

constexpr double kMiB = 1024.0 * 1024.0;
std::string MiB(double bytes) { return Fixed(bytes / kMiB, 1); }

std::string Report(const Options &o, const std::vector<CorpusReport> &reports) {
  std::ostringstream md;
  md << "Build time, median of " << o.runs << " runs (seconds):\n\n"
     << "| corpus | pages | text MiB | ours | FTS5 | Xapian | floor | ours/FTS5 | ours/Xapian | "
        "ours/floor |\n"
     << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
  for (const CorpusReport &r : reports) {
    double m[kSystems];
    // Median gives 0 for a system without runs, which Cell and Ratio turn into "-".
    for (int s = 0; s < kSystems; s++) m[s] = Median(r.build.seconds[s]);
    md << "| " << r.corpus->name << " | " << r.corpus->pages.size() << " | " << MiB(r.corpus->bytes)
       << " | " << Cell(m[kOurs], 3) << " | " << Cell(m[kFts5], 3) << " | " << Cell(m[kXapian], 3)
       << " | " << Cell(m[kFloor], 3) << " | " << Ratio(m[kOurs], m[kFts5]) << " | "
       << Ratio(m[kOurs], m[kXapian]) << " | " << Ratio(m[kOurs], m[kFloor]) << " |\n";
  }
  md << "\nIndex size on disk and peak memory added by the build (MiB):\n\n"
     << "| corpus | terms | demoted | size ours | size FTS5 | size Xapian | memory ours | "
        "memory FTS5 | memory Xapian | memory floor |\n"
     << "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|\n";
  for (const CorpusReport &r : reports) {
    md << "| " << r.corpus->name << " | " << r.model.lists.size() << " | "
       << r.model.demoted.size();
    // Tests for runs rather than for a zero size, so a system that ran shows its figure even when
    // that is 0.
    for (int s = 0; s < kFloor; s++)
      md << " | " << (r.build.seconds[s].empty() ? "-" : MiB(r.build.bytes[s]));
    // The stored figure is in KiB and MiB takes bytes, hence the factor: 2048 KiB prints as "2.0".
    for (int s = 0; s < kSystems; s++)
      md << " | " << (r.build.seconds[s].empty() ? "-" : MiB(r.build.memory_kib[s] * 1024.0));
    md << " |\n";
  }
  md << "\nWork of our page-list design, from the model of our build:\n\n"
     << "| corpus | words looked up | pages appended | list bytes read and written (MiB) | "
        "average stored list (bytes) |\n"
     << "|---|--:|--:|--:|--:|\n";
  for (const CorpusReport &r : reports) {
    // As a double it makes the division below keep its fraction: 1000 bytes over 300 lists print
    // as 3.3. A corpus without lists prints 0.0.
    const double lists = static_cast<double>(r.model.lists.size());
    md << "| " << r.corpus->name << " | " << r.model.occurrences << " | " << r.model.appends
       << " | " << MiB(r.model.list_work) << " | "
       << Fixed(lists > 0 ? r.model.record_bytes / lists : 0, 1) << " |\n";
  }
  // The whole latency table is left out when no corpus had its queries run.
  bool any_queries = false;
  for (const CorpusReport &r : reports) any_queries |= r.queried;
  if (any_queries) {
    md << "\nQuery latency, median over " << o.runs << " passes of every query (microseconds):\n\n"
       << "| corpus | kind | queries | ours | FTS5 | Xapian | ours/FTS5 | ours/Xapian |\n"
       << "|---|---|--:|--:|--:|--:|--:|--:|\n";
    for (const CorpusReport &r : reports) {
      if (!r.queried) continue;
      for (int k = 0; k < kQueryKinds; k++) {
        double m[kFloor];
        for (int s = 0; s < kFloor; s++) m[s] = Median(r.query.micros[s][k]);
        md << "| " << r.corpus->name << " | " << QueryKindName(static_cast<QueryKind>(k)) << " | "
           << r.query.count[k] << " | " << Cell(m[kOurs], 1) << " | " << Cell(m[kFts5], 1) << " | "
           << Cell(m[kXapian], 1) << " | " << Ratio(m[kOurs], m[kFts5]) << " | "
           << Ratio(m[kOurs], m[kXapian]) << " |\n";
      }
    }
  }
  return md.str();
}

// Columns: corpus, pages, the four build medians, and pages x average stored
// list length (bytes), the growth the page-list design predicts for our build.
std::string PlotData(const std::vector<CorpusReport> &reports) {
  std::ostringstream out;
  out << "# corpus pages ours fts5 xapian floor pages_x_avg_list_bytes\n";
  for (const CorpusReport &r : reports) {
    out << r.corpus->name << " " << r.corpus->pages.size();
    // A system that did not run prints 0, not "-", so the columns stay numeric and in place.
    for (int s = 0; s < kSystems; s++) out << " " << Median(r.build.seconds[s]);
    const double lists = static_cast<double>(r.model.lists.size());
    // With 4000 pages and an average list of 25.5 bytes this column is 102000.
    out << " " << (lists > 0 ? r.corpus->pages.size() * (r.model.record_bytes / lists) : 0) << "\n";
  }
  return out.str();
}

bool ParseOptions(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    // Moves i past the value it returns. At the end of the line it gives an empty string, so a
    // bare "--runs" becomes 0 and is refused by the final check.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--runs")
      o.runs = std::atoi(value().c_str());
    else if (a == "--queries")
      o.queries = std::atoi(value().c_str());
    else if (a == "--seed")
      o.seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--stop")
      o.stop = value();
    else if (a == "--work")
      o.work = value();
    else if (a == "--keep")
      o.keep = true;
    else if (a == "--modules")
      o.modules = value();
    else if (a == "--systems") {
      // Naming systems replaces the default of running all four, so the flags are cleared before
      // the named ones are set.
      std::fill(std::begin(o.use), std::end(o.use), false);
      for (const std::string &name : SplitList(value())) {
        const auto *it = std::find_if(std::begin(kSystemNames), std::end(kSystemNames),
                                      [&](const char *n) { return name == n; });
        if (it == std::end(kSystemNames)) return false;
        o.use[it - std::begin(kSystemNames)] = true;
      }
    } else if (a == "--query-on")
      o.query_on = SplitList(value());
    else if (a == "--markdown")
      o.markdown = value();
    else if (a == "--plot-data")
      o.plot_data = value();
    else if (a.rfind("--", 0) == 0)
      return false;
    else {
      // Anything without leading dashes is a corpus, and one malformed argument refuses the whole
      // command line.
      Corpus c;
      if (!ParseCorpusArg(a, c)) return false;
      o.corpora.push_back(std::move(c));
    }
  }
  return o.runs > 0 && o.queries > 0 && !o.corpora.empty();
}

}  // namespace

int main(int argc, char **argv) {
  // Checked before the normal options because ParseOptions does not know "--child"; RunBuilds puts
  // it first for this reason.
  if (argc > 1 && strcmp(argv[1], "--child") == 0) return ChildMain(argc, argv);
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage();
  if (o.modules.empty()) o.modules = fs::path(SelfPath()).parent_path().string();
  // Our build and our searcher change the current directory before they load the modules, so a
  // relative path would lead elsewhere.
  o.modules = fs::absolute(o.modules).string();
  if (!o.stop.empty()) o.stop = fs::absolute(o.stop).string();
  bool made_work = false;
  if (o.work.empty()) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kx-compare-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    o.work = tmpl;
    made_work = true;
  }
  // Our searcher holds its index directory as the current one while the other indexes are opened,
  // so their paths must not depend on it.
  o.work = fs::absolute(o.work).string();
  StartTokeniser();

  std::vector<CorpusReport> reports;
  // All corpora are loaded before the first build, so an unreadable file is found before any time
  // goes into building.
  for (Corpus &c : o.corpora) {
    if (!LoadPages(c)) return 1;
  }
  reports.reserve(o.corpora.size());
  bool ok = true;
  for (Corpus &c : o.corpora) {
    reports.push_back(CorpusReport{&c, {}, {}, false, {}});
    // A failed corpus does not stop the ones after it; the report is still printed, and the exit
    // status tells of the failure.
    ok = RunCorpus(o, reports.back()) && ok;
  }
  const std::string md = Report(o, reports);
  std::cout << md;
  if (!o.markdown.empty()) std::ofstream(o.markdown, std::ios::trunc) << md;
  if (!o.plot_data.empty()) std::ofstream(o.plot_data, std::ios::trunc) << PlotData(reports);
  // Only a directory made here is removed; one given with --work stays even without --keep.
  if (made_work && !o.keep) fs::remove_all(o.work);
  if (!ok) std::cerr << "compare: FAILED: see the messages above\n";
  return ok ? 0 : 1;
}
