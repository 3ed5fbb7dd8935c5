// The soak: many runs of the test driver against simulated meters that
// misbehave at random, with random keywords and number arguments.
//
//   soak [--runs N] [--workers W] [--seed S] [--full]
//
// Each worker has its own folder and its own meter (restarted now and then
// with other faults, readings and delays), so no two runs share a line. For
// every run the arguments say in advance how it must end, and the run must
// end that way within 2 s:
//  - an answer: exactly one line of the keyword's form on standard output,
//    exit status 0, nothing on standard error;
//  - a conversion report (the first unreadable number, quoted): exit 1;
//  - a floating-point report (a number beyond the double range, or a
//    channel or value beyond the 64-bit integers): death by SIGFPE;
// a report being the two lines "Exception KIND dans le module acidline-test
// dans XXXXXXXX." and its text, with nothing on standard output.
// Prints the counts and exits 1 on any failure.
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/harness.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int run_bound_ms = 2000;

// ---------------------------------------------------------------- vocabulary

enum class form { integer, decimal, text };
enum class derives { nothing, channel, channel_and_integer };

struct keyword {
  std::string name;
  form answer;
  derives needs;
  bool reads_meter;  // ea and ead, on channels 0 to 2
};

const keyword plain_keywords[] = {
    {"ea", form::integer, derives::channel, true},     {"nea", form::text, derives::channel, false},
    {"ead", form::decimal, derives::channel, true},    {"nead", form::text, derives::channel, false},
    {"sa", form::integer, derives::channel_and_integer, false},
    {"nsa", form::text, derives::channel, false},      {"rsa", form::integer, derives::channel, false},
    {"sad", form::decimal, derives::channel, false},   {"nsad", form::text, derives::channel, false},
    {"rsad", form::decimal, derives::channel, false},  {"eb", form::integer, derives::channel, false},
    {"neb", form::text, derives::channel, false},
    {"sb", form::integer, derives::channel_and_integer, false},
    {"nsb", form::text, derives::channel, false},      {"rsb", form::integer, derives::channel, false},
    {"titre", form::text, derives::nothing, false},    {"detail", form::text, derives::nothing, false},
};

// The plain vocabulary and its std twins: 34 keywords.
std::vector<keyword> all_keywords() {
  std::vector<keyword> all(std::begin(plain_keywords), std::end(plain_keywords));
  for (const keyword& k : plain_keywords) {
    keyword twin = k;
    twin.name = "std" + k.name;
    all.push_back(twin);
  }
  return all;
}

const std::vector<keyword> keywords = all_keywords();

// ea, ead and their twins: most of what can go wrong on the line.
std::vector<keyword> meter_keywords() {
  std::vector<keyword> m;
  for (const keyword& k : keywords)
    if (k.reads_meter) m.push_back(k);
  return m;
}

const std::vector<keyword> readers = meter_keywords();

// ---------------------------------------------------------------- arguments

// What a number argument is, as far as the run's ending goes.
enum class kind {
  fits,       // a number that rounds well inside the 64-bit integers
  huge,       // a number whose rounding leaves the 64-bit integers
  unclear,    // between the two: either ending is right
  overflow,   // beyond the double range: EOverflow
  syntax,     // not a number: EConvertError
};

struct argument {
  std::string text;
  kind what;
  bool channel = false;  // makes channel 0, 1 or 2
};

// Classifies a grammatical number by its value, from the text rewritten
// with "." (the soak's own reading, only to choose the expected ending).
kind by_value(const std::string& plain) {
  const long double v = std::strtold(plain.c_str(), nullptr);
  if (std::isinf(v)) return kind::syntax;  // beyond even the extended range
  if (std::fabs(v) > 1.7976931348623157e308L * (1 + 1e-12L)) return kind::overflow;
  if (std::fabs(v) > 1.7976931348623157e308L * (1 - 1e-12L)) return kind::unclear;
  if (std::fabs(v) < 9.2e18L) return kind::fits;
  if (std::fabs(v) > 9.3e18L) return kind::huge;
  return kind::unclear;
}

struct generator {
  std::mt19937_64 rng;
  char separator;  // the run's locale's

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  }

  // A number of any shape: spaces, sign, digits, separator, exponent.
  argument shaped(int exponent_most) {
    std::string text(static_cast<std::size_t>(pick(3)), ' ');
    std::string plain;
    const int sign = pick(3);
    if (sign) { text += sign == 1 ? '+' : '-'; plain += sign == 1 ? '+' : '-'; }
    const std::string whole = digits(pick(7));
    const bool point = whole.empty() || chance(50);
    const std::string fraction = point ? digits(pick(7)) : "";
    text += whole;
    plain += whole.empty() ? "0" : whole;
    if (point) { text += separator; plain += "." + fraction; text += fraction; }
    if (chance(40)) {
      text += chance(50) ? 'e' : 'E';
      std::string e;
      const int esign = pick(3);
      if (esign) e += esign == 1 ? '+' : '-';
      if (chance(90)) e += std::to_string(pick(exponent_most + 1));  // else a bare letter
      text += e;
      if (e.find_first_of("0123456789") != std::string::npos) plain += "e" + e;
    }
    text += std::string(static_cast<std::size_t>(pick(2)), ' ');
    return {text, by_value(plain)};
  }

  argument fixed_one() {
    const char other = separator == '.' ? ',' : '.';
    auto sep = [&](const std::string& s) {
      std::string r = s;
      for (char& c : r) if (c == '#') c = separator;
      return r;
    };
    auto wrong = [&](const std::string& s) {
      std::string r = s;
      for (char& c : r) if (c == '#') c = other;
      return r;
    };
    switch (pick(30)) {
      case 0: return {"1e30", kind::huge};
      case 1: return {"-1e19", kind::huge};
      case 2: return {"9" + sep("#") + "3e18", kind::huge};
      case 3: return {"1e400", kind::overflow};
      case 4: return {"-1" + sep("#") + "8e308", kind::overflow};
      case 5: return {"1e4932", kind::overflow};
      case 6: return {"1e4933", kind::syntax};
      case 7: return {"1e5000", kind::syntax};
      case 8: return {"0e4999", kind::fits};
      case 9: return {"0e5000", kind::syntax};
      case 10: return {"1e-400", kind::fits};
      case 11: return {"abc", kind::syntax};
      case 12: return {"", kind::syntax};
      case 13: return {"   ", kind::syntax};
      case 14: return {"1e5x", kind::syntax};
      case 15: return {"nan", kind::syntax};
      case 16: return {"inf", kind::syntax};
      case 17: return {"0x10", kind::syntax};
      case 18: return {wrong("1#5"), kind::syntax};
      case 19: return {"1 2", kind::syntax};
      case 20: return {"--1", kind::syntax};
      case 21: return {"\t1", kind::syntax};
      case 22: return {sep("#"), kind::fits};
      case 23: return {"-" + sep("#"), kind::fits};
      case 24: return {"4e+", kind::fits};
      case 25: return {"4294967296", kind::fits};
      case 26: return {std::string(300, '1'), kind::huge};  // 1.1e299
      case 27: return {"1" + std::string(400, '0'), kind::overflow};
      case 28: return {"%s%p%d", kind::syntax};
      default: return {"\xe9t\xe9", kind::syntax};
    }
  }

  // A number that makes channel 0, 1 or 2, so that ea and ead meet the meter.
  argument channel() {
    static const char* const texts[] = {"0", "1", "2", " 1 ", "2#4", "-0#4", "0#5", "1#5", "2#5", "+2", "1e0", "20e-1"};
    std::string t = texts[pick(12)];
    for (char& c : t) if (c == '#') c = separator;
    return {t, kind::fits, true};
  }

  argument any() {
    const int k = pick(100);
    if (k < 30) return channel();
    if (k < 60) return shaped(12);
    if (k < 70) return shaped(400);
    return fixed_one();
  }
};

// ---------------------------------------------------------------- expectations

enum class ending { answer, conversion, invalid_op, overflow, either };

struct expectation {
  ending end;
  std::string quoted;  // the argument a conversion report names
};

expectation expect(const keyword& k, const std::vector<argument>& args) {
  // The two numbers are converted in order, before anything else; a third
  // argument is never read.
  for (std::size_t i = 0; i < args.size() && i < 2; ++i) {
    if (args[i].what == kind::syntax) return {ending::conversion, args[i].text};
    if (args[i].what == kind::overflow) return {ending::overflow, ""};
  }
  // Then rounded: the channel, and for sa and sb the integer.
  const kind first = args.size() > 0 ? args[0].what : kind::fits;
  const kind second = args.size() > 1 ? args[1].what : kind::fits;
  bool unclear = false;
  auto rounds = [&](kind w) {
    if (w == kind::huge) return false;
    if (w == kind::unclear) unclear = true;
    return true;
  };
  if (k.needs != derives::nothing) {
    if (!rounds(first)) return {ending::invalid_op, ""};
    if (k.needs == derives::channel_and_integer && !rounds(second)) return {ending::invalid_op, ""};
  }
  return {unclear ? ending::either : ending::answer, ""};
}

// ---------------------------------------------------------------- checks

struct tally {
  std::atomic<long> runs{0}, answers{0}, readings{0}, absent{0}, failures{0};
  std::mutex lock;
  std::map<std::string, long> reports;  // by kind
  std::vector<std::string> first_failures;

  void report(const std::string& kind) {
    std::lock_guard<std::mutex> g(lock);
    ++reports[kind];
  }
  void fail(const std::string& what) {
    ++failures;
    std::lock_guard<std::mutex> g(lock);
    if (first_failures.size() < 20) first_failures.push_back(what);
  }
};

const std::regex integer_line(R"(-?[0-9]+\n)");
const std::regex decimal_line(R"( *-?[0-9]+\.[0-9]{5}\n| *-?[0-9]\.[0-9]E\+[0-9]{4}\n| *(Nan|\+Inf|-Inf)\n)");
const std::regex report_text(
    "Exception (E[A-Za-z]+) dans le module acidline-test dans [0-9A-F]{8}\\.\n([^\n]*)\n");

std::string describe(const keyword& k, const std::vector<argument>& args, const std::string& env,
                     const outcome& r) {
  std::string s = k.name;
  for (const argument& a : args) s += " " + bytes(a.text);
  if (!env.empty()) s += " [" + env + "]";
  return s + ": " + r.describe();
}

void check(const keyword& k, const std::vector<argument>& args, const std::string& env, const outcome& r,
           tally& t) {
  const expectation e = expect(k, args);
  auto fail = [&](const std::string& why) { t.fail(why + ": " + describe(k, args, env, r)); };
  if (r.timed_out) return fail("no end within 2 s");
  if (r.seconds >= run_bound_ms / 1000.0) return fail("took 2 s or more");

  if (r.exited(0)) {
    if (e.end != ending::answer && e.end != ending::either) return fail("an answer where a report was due");
    if (!r.err.empty()) return fail("an answer with standard error");
    if (r.out.empty() || r.out.back() != '\n' || r.out.find('\n') != r.out.size() - 1)
      return fail("not exactly one line");
    if (k.answer == form::integer && !std::regex_match(r.out, integer_line)) return fail("not an integer line");
    if (k.answer == form::decimal && (!std::regex_match(r.out, decimal_line) || r.out.size() < 11))
      return fail("not a decimal line");
    ++t.answers;
    if (k.reads_meter && !args.empty() && args[0].channel) {
      ++t.readings;
      if (r.out == "-77700\n" || r.out == "-777\n" || r.out == "-7770\n" || r.out == "-777.00000\n") ++t.absent;
    }
    return;
  }

  std::smatch m;
  if (!r.out.empty()) return fail("a report with standard output");
  if (!std::regex_match(r.err, m, report_text)) return fail("not one report of two lines");
  const std::string kind = m[1], text = m[2];
  t.report(kind);
  if (r.exited(1)) {
    if (kind != "EConvertError") return fail("status 1 for " + kind);
    if (e.end != ending::conversion) return fail("an unexpected conversion report");
    if (text != "'" + e.quoted + "' n'est pas une valeur en virgule flottante correcte.")
      return fail("the conversion report quotes another argument");
    return;
  }
  if (r.killed_by(SIGFPE)) {
    if (kind == "EInvalidOp" && (e.end == ending::invalid_op || e.end == ending::either)) return;
    if (kind == "EOverflow" && e.end == ending::overflow) return;
    return fail("SIGFPE with an unexpected " + kind);
  }
  fail("ended neither by status 0 or 1 nor by SIGFPE");
}

// ---------------------------------------------------------------- meters

std::vector<std::string> meter_options(std::mt19937_64& rng, long seed) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto real = [&](double lo, double hi) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", std::uniform_real_distribution<double>(lo, hi)(rng));
    return std::string(b);
  };
  std::vector<std::string> o = {"--seed", std::to_string(seed)};
  static const char* const faults[] = {"random", "random", "random", "none", "silent", "late",
                                       "short",  "garbage", "nul",  "split"};
  o.insert(o.end(), {"--fault", faults[pick(10)]});
  o.insert(o.end(), {"--ph", real(0, 14), "--mv", real(-999, 999), "--temp", real(-10, 99)});
  if (pick(4) == 0) o.insert(o.end(), {"--delay", std::to_string(pick(120))});
  if (pick(4) == 0) o.insert(o.end(), {"--late-ms", std::to_string(80 + pick(200))});
  if (pick(4) == 0) o.insert(o.end(), {"--short-len", std::to_string(pick(12))});
  if (pick(4) == 0) o.insert(o.end(), {"--split-ms", std::to_string(pick(200))});
  if (pick(8) == 0) o.insert(o.end(), {"--drift"});
  if (pick(8) == 0) {
    // Replies of every sort whose number, if any, stays small.
    static const char* const replies[] = {"RD: -.5 xx\\r", "RD: 1e2 pH\\r", "\\0\\0\\0\\0\\0", "RD:",
                                          "RD: 12.5", "xxxx 6.86yyy", "RD: 7\\0.01\\r", "RD: \\xff\\xfe"};
    o.insert(o.end(), {"--reply", replies[pick(8)]});
  }
  if (pick(8) == 0) o.insert(o.end(), {"--pending", "RD: 3.3 pH\\r"});
  return o;
}

// ---------------------------------------------------------------- workers

struct settings {
  long runs = 600;
  int workers = 6;
  long seed = 1;
};

void work(int index, long runs, const settings& s, tally& t) {
  std::mt19937_64 rng(static_cast<std::uint64_t>(s.seed) * 7919 + static_cast<std::uint64_t>(index));
  temp_dir dir;
  const bool comma = have_locale("fr_FR.UTF-8");
  std::unique_ptr<meter> m;
  long until_restart = 0;
  for (long i = 0; i < runs; ++i) {
    if (until_restart-- <= 0) {
      m.reset();
      const long meter_seed = s.seed * 1000003 + index * 1009 + i;
      try {
        m = std::make_unique<meter>(dir, meter_options(rng, meter_seed));
      } catch (const std::exception& ex) {
        t.fail(std::string("the simulated meter did not start: ") + ex.what());
        m.reset();
      }
      until_restart = 20 + std::uniform_int_distribution<long>(0, 40)(rng);
    }
    const bool french = comma && rng() % 4 == 0;
    generator g{std::mt19937_64(rng()), french ? ',' : '.'};
    // A third of the runs ask the meter; the rest spread over the vocabulary.
    const std::vector<keyword>& from = g.chance(33) ? readers : keywords;
    const keyword& k = from[static_cast<std::size_t>(g.pick(static_cast<int>(from.size())))];
    std::vector<argument> args;
    const int count = g.pick(10) < 1 ? 0 : g.pick(10) < 2 ? 1 : g.pick(10) < 8 ? 2 : 3;
    for (int a = 0; a < count; ++a) args.push_back(a == 0 && k.reads_meter && g.chance(60) ? g.channel() : g.any());
    std::vector<std::string> texts = {k.name};
    for (const argument& a : args) texts.push_back(a.text);
    run_options o{.cwd = dir.path, .timeout_ms = run_bound_ms};
    std::string env;
    if (french) {
      o.env = {"LOCPATH=" + locales, "LANG=fr_FR.UTF-8"};
      env = "LANG=fr_FR.UTF-8";
    }
    const outcome r = run_program(test_driver, texts, o);
    ++t.runs;
    check(k, args, env, r, t);
  }
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: soak [--runs N] [--workers W] [--seed S] [--full]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  settings s;
  bool full = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> long {
      if (i + 1 >= argc) usage();
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < 0) usage();
      return v;
    };
    if (a == "--runs") s.runs = value();
    else if (a == "--workers") s.workers = static_cast<int>(value());
    else if (a == "--seed") s.seed = value();
    else if (a == "--full") full = true;
    else usage();
  }
  if (full) {
    s.runs = std::max(s.runs, 5000L);
    s.workers = std::max(s.workers, 8);
  }
  if (s.workers < 1 || s.runs < 1) usage();

  // Every run ends within 2 s or is killed, and a meter starts within 10 s;
  // the whole soak cannot take longer than this.
  const double bound = 60.0 + static_cast<double>(s.runs) / s.workers * (run_bound_ms / 1000.0) +
                       static_cast<double>(s.runs) / 20.0 * 10.0;
  std::thread([bound] {
    std::this_thread::sleep_for(std::chrono::duration<double>(bound));
    std::fprintf(stderr, "soak: not done after %.0f s\n", bound);
    std::_Exit(3);
  }).detach();

  const auto start = clock_type::now();
  tally t;
  std::vector<std::thread> threads;
  for (int w = 0; w < s.workers; ++w) {
    const long share = s.runs / s.workers + (w < s.runs % s.workers ? 1 : 0);
    threads.emplace_back(work, w, share, std::cref(s), std::ref(t));
  }
  for (std::thread& th : threads) th.join();
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();

  std::printf("soak: %ld runs, %d workers, seed %ld, %.1f s\n", t.runs.load(), s.workers, s.seed, seconds);
  std::printf("  answers: %ld, of which %ld from the meter (%ld of those the absent reading)\n",
              t.answers.load(), t.readings.load(), t.absent.load());
  long reports = 0;
  for (const auto& [kind, n] : t.reports) reports += n;
  std::printf("  reports: %ld\n", reports);
  for (const auto& [kind, n] : t.reports) std::printf("    %s: %ld\n", kind.c_str(), n);
  std::printf("  failures: %ld\n", t.failures.load());
  for (const std::string& f : t.first_failures) std::printf("  FAIL %s\n", f.c_str());
  return t.failures.load() == 0 ? 0 : 1;
}
