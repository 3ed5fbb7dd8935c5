// acidline-log end to end: the real logger, the test driver and the
// simulated meter in a scratch folder (the driver finds its line there,
// as `meter-line`), on pipes and on a pseudo-terminal.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/harness.h"
#include "tools/log/csv.h"

namespace {

const std::string logger = ACIDLINE_LOG;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text, bool executable = false) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  if (executable) chmod(path.c_str(), 0755);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

csv_table table_of(const std::string& path) {
  std::string why;
  auto t = read_csv(path, &why);
  if (!t) ADD_FAILURE() << why;
  return t.value_or(csv_table{});
}

// Every row of a CSV is whole: as many fields as the header, a line feed
// at the end of the file.
void expect_complete(const std::string& path) {
  const std::string text = slurp(path);
  ASSERT_FALSE(text.empty()) << path;
  EXPECT_EQ(text.back(), '\n') << bytes(text);
  const csv_table t = table_of(path);
  for (const auto& row : t.rows) EXPECT_EQ(row.size(), t.header.size()) << bytes(text);
}

bool is_png(const std::string& path) { return slurp(path).rfind("\x89PNG", 0) == 0; }

bool have_gnuplot() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

// The logger's arguments with the test driver in front.
std::vector<std::string> with_driver(std::vector<std::string> args) {
  args.insert(args.begin(), {"--driver", test_driver});
  return args;
}

// Every run enters itself in the lab's record: the tests keep theirs in
// the scratch folder, never the user's.
std::string scratch_record(const std::string& dir) { return "ACIDLINE_RECORD=" + dir + "/record.sqlite"; }

outcome run_log(const temp_dir& dir, const std::vector<std::string>& args, run_options options = {}) {
  options.cwd = dir.path;
  const bool named = std::any_of(options.env.begin(), options.env.end(),
                                 [](const std::string& e) { return e.rfind("ACIDLINE_RECORD=", 0) == 0; });
  if (!named) options.env.push_back(scratch_record(dir.path));
  if (options.timeout_ms == 0) options.timeout_ms = 60000;
  return run_program(logger, args, options);
}

// ---- An interactive run: standard input and output on pipes or on a
// pseudo-terminal, read as it comes ---------------------------------------

struct session_run {
  pid_t pid = -1;
  int in = -1, out = -1;  // on a terminal both are the master side
  std::string seen;

  session_run(const std::string& cwd, const std::vector<std::string>& args, bool terminal, int rows = 24,
              int cols = 80) {
    std::vector<std::string> strings = {logger};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (terminal) {
      winsize size{};
      size.ws_row = static_cast<unsigned short>(rows);
      size.ws_col = static_cast<unsigned short>(cols);
      int master = -1;
      pid = forkpty(&master, nullptr, nullptr, &size);
      if (pid == 0) child(cwd, argv, true);
      in = out = master;
    } else {
      int to[2], from[2];
      if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      pid = fork();
      if (pid == 0) {
        dup2(to[0], 0);
        dup2(from[1], 1);
        dup2(from[1], 2);
        child(cwd, argv, false);
      }
      close(to[0]);
      close(from[1]);
      in = to[1];
      out = from[0];
    }
    if (pid < 0) throw std::runtime_error("fork");
  }

  [[noreturn]] static void child(const std::string& cwd, std::vector<char*>& argv, bool terminal) {
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (terminal) setenv("TERM", "xterm", 1);
    setenv("ACIDLINE_RECORD", (cwd + "/record.sqlite").c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }

  ~session_run() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (in >= 0) close(in);
    if (out >= 0 && out != in) close(out);
  }

  void type(const std::string& text) { ASSERT_EQ(write(in, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

  // Reads until `text` shows after `from`; returns where it ends.
  std::size_t wait_for(const std::string& text, std::size_t from = 0, int seconds = 20) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (true) {
      const std::size_t at = seen.find(text, from);
      if (at != std::string::npos) return at + text.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "no " << bytes(text) << " in " << bytes(seen.substr(std::min(from, seen.size())));
        return seen.size();
      }
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) {
        ADD_FAILURE() << "the logger ended before " << bytes(text) << ": " << bytes(seen.substr(std::min(from, seen.size())));
        return seen.size();
      }
      seen.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // The exit status, once it ends (within the bound), reading what is left.
  int finish(int seconds = 20) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = -1;
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        char buffer[4096];
        const ssize_t n = read(out, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        char buffer[4096];
        for (ssize_t n; poll(&p, 1, 0) > 0 && (n = read(out, buffer, sizeof buffer)) > 0;)
          seen.append(buffer, static_cast<std::size_t>(n));
        return status;
      }
    }
    ADD_FAILURE() << "the logger did not end: " << bytes(seen);
    return -1;
  }
};

// ---- Logging -------------------------------------------------------------

TEST(Log, PlainLinesAndCsvRowsOnAFixedGrid) {
  temp_dir dir;
  meter m(dir, {"--ph", "6.5", "--mv", "-20", "--temp", "21"});
  const outcome r = run_log(dir, with_driver({"--channels", "ph,mv,temp", "--every", "1s", "--for", "3s",
                                              "--csv", "log.csv"}));
  ASSERT_TRUE(r.exited(0)) << r.describe();
  // Three readings of some 85 ms each: a log that waited the interval
  // after each sample would drift by a quarter of a second a sample.
  const csv_table t = table_of(dir / "log.csv");
  EXPECT_EQ(t.header, (std::vector<std::string>{"time", "seconds", "ph_pH", "ph_status", "mv_mV", "mv_status",
                                                 "temp_degC", "temp_status", "note"}));
  ASSERT_EQ(t.rows.size(), 3u) << slurp(dir / "log.csv");
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    const auto& row = t.rows[k];
    EXPECT_EQ(row[0].size(), 29u) << row[0];
    const double seconds = std::atof(row[1].c_str());
    EXPECT_GE(seconds, static_cast<double>(k) - 0.01) << k;
    EXPECT_LT(seconds, static_cast<double>(k) + 0.4) << k;
    EXPECT_EQ(std::vector<std::string>(row.begin() + 2, row.end()),
              (std::vector<std::string>{"6.50000", "ok", "-20.00000", "ok", "21.00000", "ok", ""}));
  }
  // One plain line per sample, nothing else on standard output.
  std::istringstream lines(r.out);
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n)
    EXPECT_TRUE(has(line, "  6.50000 pH  -20.00000 mV  21.00000 \xc2\xb0" "C")) << line;
  EXPECT_EQ(n, 3) << r.out;
  EXPECT_TRUE(has(r.err, "3 samples, 0 absent readings, 0 errors")) << r.err;
  // It runs to the end of --for, not to its last sample.
  EXPECT_GE(r.seconds, 2.9);
}

TEST(Log, AbsentReadingsAreKeptAsAbsentAndCounted) {
  temp_dir dir;
  meter m(dir, {"--fault", "silent"});
  const outcome r = run_log(dir, with_driver({"--every", "0.25s", "--for", "1s", "--csv", "log.csv"}));
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const std::string text = slurp(dir / "log.csv");
  EXPECT_FALSE(has(text, "777")) << text;
  const csv_table t = table_of(dir / "log.csv");
  ASSERT_GE(t.rows.size(), 3u) << text;
  for (const auto& row : t.rows) {
    EXPECT_EQ(row[2], "");
    EXPECT_EQ(row[3], "absent");
  }
  EXPECT_TRUE(has(r.out, "absent pH")) << r.out;
  const std::string n = std::to_string(t.rows.size());
  EXPECT_TRUE(has(r.err, n + " samples, " + n + " absent readings")) << r.err;
}

struct driver_fault {
  const char* name;
  const char* script;
  const char* note;
};

TEST(Log, ADriverThatFailsOrHangsIsAnErrorRowAndTheLogGoesOn) {
  const driver_fault faults[] = {
      {"report", "#!/bin/sh\nprintf \"Exception EConvertError dans le module acidline2 dans 000032E8.\\n"
                 "'x' n'est pas une valeur en virgule flottante correcte.\\n\" >&2\nexit 1\n",
       "exit status 1: Exception EConvertError dans le module acidline2 dans 000032E8. 'x' n'est pas"},
      {"signal", "#!/bin/sh\nkill -FPE $$\n", "ended by SIGFPE"},
      {"garbage", "#!/bin/sh\necho hello\n", "not a decimal answer: 'hello'"},
      // The script leaves its pid, so that the test sees the group killed.
      {"hang", "#!/bin/sh\necho $$ >> pids\nexec sleep 30\n", "no answer within 1 s, killed"},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    temp_dir dir;
    write_file(dir / "driver", f.script, true);
    const outcome r = run_log(dir, {"--driver", dir / "driver", "--every", "1.5s", "--for", "3s", "--timeout", "1s",
                                    "--csv", "log.csv"});
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_LT(r.seconds, 10);
    const csv_table t = table_of(dir / "log.csv");
    ASSERT_GE(t.rows.size(), 2u) << slurp(dir / "log.csv");
    for (const auto& row : t.rows) {
      EXPECT_EQ(row[2], "");
      EXPECT_EQ(row[3], "error");
      EXPECT_TRUE(has(row[4], f.note)) << row[4];
    }
    EXPECT_TRUE(has(r.out, "error pH")) << r.out;
    std::istringstream pids(slurp(dir / "pids"));
    for (pid_t pid; pids >> pid;) EXPECT_NE(kill(pid, 0), 0) << "the hung driver " << pid << " is still there";
  }
}

TEST(Log, ADriverMissingOrNotExecutableStopsBeforeAnything) {
  temp_dir dir;
  write_file(dir / "not-executable", "#!/bin/sh\necho '   7.00000'\n");
  std::filesystem::create_directory(dir / "folder");
  const std::pair<std::string, std::string> cases[] = {
      {dir / "nowhere", "No such file or directory"},
      {dir / "not-executable", "not executable"},
      {dir / "folder", "not a regular file"},
      {"acidline-no-such-driver", "is not on PATH"},
  };
  for (const auto& [driver, why] : cases) {
    const outcome r = run_log(dir, {"--driver", driver, "--csv", "log.csv"});
    EXPECT_TRUE(r.exited(2)) << driver << ": " << r.describe();
    EXPECT_TRUE(has(r.err, "cannot run the driver")) << r.err;
    EXPECT_TRUE(has(r.err, why)) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "log.csv"));
  }
}

TEST(Log, CtrlCLeavesACompleteCsvAndDrawsThePlot) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  temp_dir dir;
  meter m(dir, {"--drift"});
  run_options o;
  o.signal = SIGINT;
  o.signal_after_ms = 1300;
  const outcome r = run_log(dir, with_driver({"--channels", "ph,mv", "--every", "0.5s", "--csv", "log.csv",
                                              "--plot", "log.png"}), o);
  ASSERT_TRUE(r.exited(0)) << r.describe();
  expect_complete(dir / "log.csv");
  EXPECT_GE(table_of(dir / "log.csv").rows.size(), 2u);
  EXPECT_TRUE(is_png(dir / "log.png"));
  EXPECT_TRUE(has(slurp(dir / "log.gp"), "set output 'log.png'"));
}

TEST(Log, AFullDiskNamesTheFile) {
  temp_dir dir;
  meter m(dir);
  const outcome r = run_log(dir, with_driver({"--every", "0.5s", "--for", "1s", "--csv", "/dev/full", "--force"}));
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_TRUE(has(r.err, "cannot write /dev/full: No space left on device")) << r.err;
}

TEST(Log, AFileThatCannotGrowKeepsItsWholeRows) {
  temp_dir dir;
  meter m(dir);
  // A file size limit stands in for a disk that fills up during the log:
  // the header and a few rows fit, then a write fails.
  run_options o;
  o.ignored = {SIGXFSZ};
  o.cwd = dir.path;
  o.timeout_ms = 30000;
  o.env.push_back(scratch_record(dir.path));
  const outcome r = run_program("/usr/bin/prlimit", {"--fsize=400", "--", logger, "--driver", test_driver,
                                                     "--every", "0.1s", "--csv", "log.csv"}, o);
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_TRUE(has(r.err, "cannot write log.csv: File too large")) << r.err;
  expect_complete(dir / "log.csv");
  const csv_table t = table_of(dir / "log.csv");
  EXPECT_GE(t.rows.size(), 3u);
  for (const auto& row : t.rows) EXPECT_EQ(row[3], "ok");
}

TEST(Log, AQLineOnStandardInputEndsIt) {
  temp_dir dir;
  meter m(dir);
  session_run run(dir.path, {"--driver", test_driver, "--every", "0.2s", "--csv", "log.csv"}, false);
  run.wait_for(" s  7.01000 pH\n");
  run.type("q\n");
  EXPECT_EQ(run.finish(), 0) << run.seen;
  expect_complete(dir / "log.csv");
}

TEST(Log, AnExistingCsvIsOverwrittenOnlyWithForceAndContinuedWithAppend) {
  temp_dir dir;
  meter m(dir, {"--ph", "5"});
  write_file(dir / "log.csv", "mine\n");
  outcome r = run_log(dir, with_driver({"--for", "0.5s", "--csv", "log.csv"}));
  EXPECT_TRUE(r.exited(2)) << r.describe();
  EXPECT_TRUE(has(r.err, "log.csv exists: --force overwrites it, --append continues it")) << r.err;
  EXPECT_EQ(slurp(dir / "log.csv"), "mine\n");

  r = run_log(dir, with_driver({"--for", "0.5s", "--csv", "log.csv", "--append"}));
  EXPECT_TRUE(r.exited(2)) << r.describe();
  EXPECT_TRUE(has(r.err, "another header")) << r.err;

  r = run_log(dir, with_driver({"--every", "0.5s", "--for", "1s", "--csv", "log.csv", "--force"}));
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const auto first = table_of(dir / "log.csv");
  ASSERT_EQ(first.rows.size(), 2u);

  r = run_log(dir, with_driver({"--every", "0.5s", "--for", "1s", "--csv", "log.csv", "--append"}));
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const auto both = table_of(dir / "log.csv");
  ASSERT_EQ(both.rows.size(), 4u);
  // One time axis: the continued rows come after the first run's.
  EXPECT_GT(std::atof(both.rows[2][1].c_str()), std::atof(both.rows[1][1].c_str()));

  // Another log's columns are refused, and the file stays as it is.
  r = run_log(dir, with_driver({"--channels", "mv", "--for", "1s", "--csv", "log.csv", "--append"}));
  EXPECT_TRUE(r.exited(2)) << r.describe();
  EXPECT_EQ(table_of(dir / "log.csv").rows.size(), 4u);
}

TEST(Log, BadCommandLinesAreRefusedWithTheReason) {
  temp_dir dir;
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--channels", "ph,mv,temp", "--every", "0.2s"},
       "an interval of 0.2 s is shorter than 3 readings one after another need: the shortest that works is --every 0.3 s"},
      {{"--every", "50ms"}, "shorter than one reading needs: the shortest that works is --every 0.1 s"},
      {{"--every", "soon"}, "bad value 'soon' for --every"},
      {{"--for", "0s"}, "bad value '0s' for --for"},
      // Past what the clock's time points hold once multiplied out.
      {{"--every", "100000000h"}, "bad value '100000000h' for --every"},
      {{"--channels", "ph,ph"}, "channel 'ph' given twice"},
      {{"--channels", "rh"}, "unknown channel 'rh'"},
      {{"--plot", "log.gif"}, "name the picture .png, .svg or .pdf"},
      // A script's unset variable: no silent log without its record.
      {{"--csv", ""}, "--csv: an empty file name"},
      {{"--csv", "run.gp", "--plot", "run.png"}, "the plot's script would overwrite it"},
      {{"--force"}, "--force and --append need --csv or --plot"},
      {{"--csv", "a.csv", "--force", "--append"}, "excludes"},
      {{"titrate", "--step", "-1"}, "bad value '-1' for --step"},
      {{"titrate", "--max-volume", "30"}, "it needs --flow"},
      {{"titrate", "--for", "10m"}, "--for ends a continuous titration: it needs --flow"},
      {{"--bogus"}, "--bogus"},
      {{"--every", "5s", "titrate"}, "before 'titrate' is an option of the log: give it after the subcommand"},
  };
  for (const auto& [args, message] : cases) {
    std::vector<std::string> full = args;
    // The driver goes where its options are: before or after the subcommand.
    full.insert(full.begin() + (full.front() == "titrate" ? 1 : 0), {"--driver", test_driver});
    const outcome r = run_log(dir, full);
    EXPECT_TRUE(r.exited(2)) << args.front() << ": " << r.describe();
    EXPECT_TRUE(has(r.err, message)) << r.err;
  }
  const outcome help = run_log(dir, {"--help"});
  EXPECT_TRUE(help.exited(0)) << help.describe();
  EXPECT_TRUE(has(help.out, "--every")) << help.out;
}

// ---- Plots ---------------------------------------------------------------

TEST(Plot, WithoutGnuplotTheLogStillWorks) {
  temp_dir dir;
  meter m(dir);
  // env gives the logger a PATH where gnuplot is not.
  const outcome r = run_program("/usr/bin/env", {"PATH=" + dir.path, scratch_record(dir.path), logger, "--driver",
                                                 test_driver, "--every", "0.5s", "--for", "1s", "--plot", "log.png"},
                                {.cwd = dir.path, .timeout_ms = 30000});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_TRUE(has(r.err, "gnuplot is not installed (Debian package gnuplot-nox)")) << r.err;
  EXPECT_TRUE(has(r.err, "gnuplot log.gp")) << r.err;
  // Without --csv, the CSV goes beside the plot.
  expect_complete(dir / "log.csv");
  EXPECT_EQ(table_of(dir / "log.csv").rows.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir / "log.gp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "log.png"));

  const outcome redraw = run_program("/usr/bin/env", {"PATH=" + dir.path, logger, "plot", "log.csv"},
                                     {.cwd = dir.path, .timeout_ms = 30000});
  EXPECT_TRUE(redraw.exited(1)) << redraw.describe();
  EXPECT_TRUE(has(redraw.err, "gnuplot is not installed")) << redraw.err;
}

TEST(Plot, RedrawsAnyCsvItWroteInEachFormat) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  temp_dir dir;
  meter m(dir, {"--drift"});
  ASSERT_TRUE(run_log(dir, with_driver({"--every", "0.25s", "--for", "1s", "--channels", "ph,temp", "--csv",
                                        "log.csv"})).exited(0));
  const std::pair<std::string, std::string> formats[] = {{"", "\x89PNG"}, {"log.svg", "<?xml"}, {"log.pdf", "%PDF"}};
  for (const auto& [out, magic] : formats) {
    std::vector<std::string> args = {"plot", "log.csv"};
    if (!out.empty()) args.insert(args.end(), {"-o", out});
    const outcome r = run_log(dir, args);
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(slurp(dir / (out.empty() ? "log.png" : out)).rfind(magic, 0), 0u) << out;
  }
  write_file(dir / "other.csv", "a,b\n1,2\n");
  const outcome r = run_log(dir, {"plot", "other.csv"});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_TRUE(has(r.err, "not a CSV that acidline-log wrote")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "other.png"));
}

// A CSV without a single reading has no picture to make: said, and no
// picture nor script is left.
TEST(Plot, ACsvWithoutAReadingIsRefused) {
  const std::string cases[] = {
      "time,seconds,ph_pH,ph_status,mv_mV,mv_status,note\n"
      "2026-12-22T09:15:02.250+01:00,0.000,,absent,,error,exit status 1: boom\n",
      "time,seconds,volume_mL,ph_pH,ph_status,settling,slope_volume_mL,dpH_dV,note\n"
      "2026-12-22T09:15:02.250+01:00,0.000,0.000,,absent,unstable,,,\n",
  };
  for (const std::string& csv : cases) {
    temp_dir dir;
    write_file(dir / "run.csv", csv);
    const outcome r = run_log(dir, {"plot", "run.csv"});
    EXPECT_TRUE(r.exited(1)) << r.describe();
    EXPECT_EQ(r.err, "acidline-log: no plot: run.csv holds no reading\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "run.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "run.gp"));
  }
}

// What a meter without a temperature probe leaves (a channel that never
// read) and what a crash leaves (a last row cut short): gnuplot refuses a
// panel without a point or a row without its status, and the whole picture
// with it, so the plot draws what there is.
TEST(Plot, DrawsWhatAMissingProbeOrACrashLeaves) {
  if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
  const std::pair<std::string, std::string> cases[] = {
      {"time,seconds,temp_degC,temp_status,ph_pH,ph_status,note\n"
       "2026-12-22T09:15:02.250+01:00,0.000,,absent,7.01000,ok,\n"
       "2026-12-22T09:15:04.250+01:00,2.000,,error,,absent,exit status 1: boom\n"
       "2026-12-22T09:15:06.250+01:00,4.000,,absent,7.02000,ok,\n",
       "'no reading'"},
      {"time,seconds,ph_pH,ph_status,note\n"
       "2026-12-22T09:15:02.250+01:00,0.000,7.01000,ok,\n"
       "2026-12-22T09:15:04.250+01:00,2.000,7.02000,ok,\n"
       "2026-12-22T09:15:06.250+01:00,4.000,7.0",
       "every ::0::1"},
  };
  for (const auto& [csv, says] : cases) {
    temp_dir dir;
    write_file(dir / "log.csv", csv);
    const outcome r = run_log(dir, {"plot", "log.csv"});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_TRUE(is_png(dir / "log.png")) << csv;
    EXPECT_TRUE(has(slurp(dir / "log.gp"), says)) << slurp(dir / "log.gp");
  }
}

// ---- Titration -----------------------------------------------------------

// 25 mL of 0.1 M acid of pKa 4.76, titrated with 0.1 M base: the meter
// reads the added volume from the file the test writes, as a burette
// would show it to the user.
std::vector<std::string> weak_acid(const temp_dir& dir) {
  return {"--titration", "--sample", "acid", "--sample-conc", "0.1", "--sample-volume", "25", "--titrant-conc",
          "0.1", "--pka", "4.76", "--volume-file", dir / "burette"};
}

TEST(Titrate, ManualWithTypedVolumesEnterAndUndo) {
  temp_dir dir;
  write_file(dir / "burette", "0\n");
  meter m(dir, weak_acid(dir));
  session_run run(dir.path, {"titrate", "--driver", test_driver, "--every", "0.1s", "--step", "2",
                             "--csv", "t.csv"}, false);
  std::size_t at = run.wait_for("0.000 mL  2.88");
  // Added 10.5 mL, typed with a comma.
  write_file(dir / "burette", "10.5\n");
  run.type("10,5\n");
  at = run.wait_for("10.500 mL  4.", at);
  // Enter repeats the last step typed.
  write_file(dir / "burette", "21\n");
  run.type("\n");
  at = run.wait_for("21.000 mL  5.", at);
  // A slip of the finger, taken back: the burette shows 12.5 mL in all.
  write_file(dir / "burette", "12.5\n");
  run.type("-8.5\n");
  at = run.wait_for("is not a volume", at);
  run.type("u\n");
  at = run.wait_for("now at 10.50 mL", at);
  run.type("2\n");
  at = run.wait_for("12.500 mL  4.76", at);
  run.type("q\n");
  EXPECT_EQ(run.finish(), 0) << run.seen;
  EXPECT_TRUE(has(run.seen, "3 points")) << run.seen;

  const csv_table t = table_of(dir / "t.csv");
  ASSERT_EQ(t.rows.size(), 3u) << slurp(dir / "t.csv");
  const char* volumes[] = {"0.000", "10.500", "12.500"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.rows[i][2], volumes[i]);
    EXPECT_EQ(t.rows[i][4], "ok");
    EXPECT_EQ(t.rows[i][5], "stable");
  }
  // At half-equivalence the pH is the pKa.
  EXPECT_NEAR(std::atof(t.rows[2][3].c_str()), 4.76, 0.02);
}

TEST(Titrate, AReadingThatNeverSettlesIsRecordedAsUnstable) {
  temp_dir dir;
  write_file(dir / "burette", "0\n");
  auto options = weak_acid(dir);
  options.insert(options.end(), {"--noise", "0.3", "--seed", "7"});
  meter m(dir, options);
  // Standard input at its end: after the first point, the titration ends.
  const outcome r = run_log(dir, {"titrate", "--driver", test_driver, "--every", "0.1s", "--settle-timeout",
                                  "0.6s", "--csv", "t.csv"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const csv_table t = table_of(dir / "t.csv");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][4], "ok");
  EXPECT_EQ(t.rows[0][5], "unstable");
  EXPECT_TRUE(has(r.out, "1 points")) << r.out;
}

TEST(Titrate, AbsentReadingsAreCountedAndKeptAsAbsent) {
  temp_dir dir;
  meter m(dir, {"--fault", "silent"});
  // Standard input at its end: after the first point, the titration ends.
  const outcome r = run_log(dir, {"titrate", "--driver", test_driver, "--every", "0.1s", "--settle-timeout",
                                  "0.5s", "--csv", "t.csv"});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const csv_table t = table_of(dir / "t.csv");
  ASSERT_EQ(t.rows.size(), 1u) << slurp(dir / "t.csv");
  EXPECT_EQ(std::vector<std::string>(t.rows[0].begin() + 2, t.rows[0].end()),
            (std::vector<std::string>{"0.000", "", "absent", "unstable", "", "", ""}));
  EXPECT_TRUE(has(r.out, "1 points (")) << r.out;
  EXPECT_TRUE(has(r.out, " absent readings, 0 errors)\nToo few points (0) for an equivalence point.\n")) << r.out;
  EXPECT_FALSE(has(r.out, "(0 absent")) << r.out;
}

// The weak acid with a pump at flow mL/min in place of the burette file.
std::vector<std::string> pumped_weak_acid(const temp_dir& dir, const std::string& flow) {
  auto options = weak_acid(dir);
  options.resize(options.size() - 2);
  options.insert(options.end(), {"--flow", flow});
  return options;
}

// The weak acid titrated by a pump at flow mL/min, read every interval up
// to max_volume mL into t.csv.
outcome titrate_continuously(const temp_dir& dir, const std::string& flow, const std::string& every,
                             const std::string& max_volume) {
  meter m(dir, pumped_weak_acid(dir, flow));
  return run_log(dir, {"titrate", "--driver", test_driver, "--flow", flow, "--every", every, "--max-volume",
                       max_volume, "--csv", "t.csv"});
}

TEST(Titrate, ContinuousFromThePumpsFlow) {
  temp_dir dir;
  const outcome r = titrate_continuously(dir, "60", "0.25s", "2");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  const csv_table t = table_of(dir / "t.csv");
  // Every 0.25 s up to 2 mL: 9 points, fewer only on a machine so loaded
  // that readings overran the interval.
  ASSERT_GE(t.rows.size(), 5u) << slurp(dir / "t.csv");
  ASSERT_LE(t.rows.size(), 9u) << slurp(dir / "t.csv");
  // The last is the one due at 2 mL, taken as soon after as the machine can.
  EXPECT_LT(std::atof(t.rows.back()[2].c_str()), 2.2);
  double last_ph = 0;
  for (std::size_t k = 0; k < t.rows.size(); ++k) {
    const auto& row = t.rows[k];
    // 1 mL/s: the volume is the flow times the time of the reading.
    EXPECT_NEAR(std::atof(row[2].c_str()), std::atof(row[1].c_str()), 0.002) << k;
    EXPECT_EQ(row[4], "ok");
    EXPECT_EQ(row[5], "");
    const double ph = std::atof(row[3].c_str());
    EXPECT_GT(ph, last_ph) << k;
    last_ph = ph;
  }
}

// Off a terminal, a line q ends a continuous titration as it ends a log,
// with its CSV whole and its figures printed.
TEST(Titrate, ContinuousEndsOnAQLine) {
  for (const char* q : {"q\n", "Q\n"}) {
    SCOPED_TRACE(q);
    temp_dir dir;
    meter m(dir, pumped_weak_acid(dir, "1"));
    session_run run(dir.path, {"titrate", "--driver", test_driver, "--flow", "1", "--every", "0.2s", "--csv",
                               "t.csv"}, false);
    run.wait_for(" pH\n");
    run.type(q);
    EXPECT_EQ(run.finish(), 0) << run.seen;
    EXPECT_TRUE(has(run.seen, " points\n")) << run.seen;
    expect_complete(dir / "t.csv");
  }
}

// A pump's fine steps make the last digit of the readings a staircase
// along the slow parts of the curve (from pH 10 up the meter shows 0.01
// pH): the weak acid's one jump, and no stair of it, comes out as the
// equivalence, with the pKa at half of it.
TEST(Titrate, ContinuousAtFineStepsFindsTheOneJump) {
  temp_dir dir;
  // 0.25 mL a reading up to 32 mL: past the jump, well into the stairs.
  const outcome r = titrate_continuously(dir, "150", "0.1s", "32");
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_FALSE(has(r.out, "Equivalence 1:")) << r.out;
  double volume = 0, half_volume = 0, half_ph = 0;
  const auto at = r.out.find("\nEquivalence: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(std::sscanf(r.out.c_str() + at, "\nEquivalence: %lf mL", &volume), 1) << r.out;
  const auto half = r.out.find("\nHalf-equivalence: ");
  ASSERT_NE(half, std::string::npos) << r.out;
  EXPECT_EQ(std::sscanf(r.out.c_str() + half, "\nHalf-equivalence: %lf mL, pH %lf", &half_volume, &half_ph), 2)
      << r.out;
  // Readings that overran the interval on a loaded machine make steps of
  // 0.5 mL or more, and the volumes less exact.
  EXPECT_NEAR(volume, 25.0, 0.3) << r.out;
  EXPECT_NEAR(half_volume, 12.5, 0.15) << r.out;
  EXPECT_NEAR(half_ph, 4.76, 0.05) << r.out;
}

// ---- The live view -------------------------------------------------------

TEST(Live, DrawsOnATerminalAndQuitsOnQ) {
  temp_dir dir;
  meter m(dir, {"--ph", "6.25", "--mv", "40"});
  session_run run(dir.path, {"--driver", test_driver, "--channels", "ph,mv", "--every", "0.25s", "--csv", "log.csv"},
                  true);
  // ncurses draws in its own order: each piece from the start.
  run.wait_for("6.25000 pH");
  run.wait_for("40.00000 mV");
  run.wait_for("samples");
  run.type("q");
  EXPECT_EQ(run.finish(), 0) << bytes(run.seen);
  expect_complete(dir / "log.csv");
  EXPECT_GE(table_of(dir / "log.csv").rows.size(), 1u);
}

TEST(Live, ATerminalTooSmallForAChartShowsTheValuesOnOneLine) {
  temp_dir dir;
  meter m(dir, {"--ph", "6.25"});
  session_run run(dir.path, {"--driver", test_driver, "--every", "0.25s"}, true, 5, 28);
  run.wait_for("6.25000 pH");
  run.wait_for("too small");
  run.type("q");
  EXPECT_EQ(run.finish(), 0) << bytes(run.seen);
}

TEST(Live, ResizingTheTerminalRedrawsTheView) {
  temp_dir dir;
  meter m(dir, {"--ph", "6.25"});
  session_run run(dir.path, {"--driver", test_driver, "--every", "0.25s", "--csv", "log.csv"}, true);
  const std::size_t at = run.wait_for("samples");
  // The kernel tells the logger with SIGWINCH, as a terminal window does.
  winsize small{};
  small.ws_row = 5;
  small.ws_col = 28;
  ASSERT_EQ(ioctl(run.in, TIOCSWINSZ, &small), 0);
  run.wait_for("too small", at);
  winsize large{};
  large.ws_row = 30;
  large.ws_col = 100;
  ASSERT_EQ(ioctl(run.in, TIOCSWINSZ, &large), 0);
  run.wait_for("samples", run.seen.size());
  run.type("q");
  EXPECT_EQ(run.finish(), 0) << bytes(run.seen);
  expect_complete(dir / "log.csv");
}

TEST(Live, ATitrationTakesTheVolumeAtThePrompt) {
  temp_dir dir;
  write_file(dir / "burette", "0\n");
  meter m(dir, weak_acid(dir));
  session_run run(dir.path, {"titrate", "--driver", test_driver, "--every", "0.1s", "--csv", "t.csv"}, true);
  std::size_t at = run.wait_for("Volume added");
  write_file(dir / "burette", "12.5\n");
  run.type("12,5\r");
  at = run.wait_for("12.50 mL", at);
  run.wait_for("Volume added", at);
  run.type("q");
  EXPECT_EQ(run.finish(), 0) << bytes(run.seen);
  const csv_table t = table_of(dir / "t.csv");
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1][2], "12.500");
  EXPECT_NEAR(std::atof(t.rows[1][3].c_str()), 4.76, 0.02);
}

}  // namespace
