// The fault matrix: a meter or a line that misbehaves, a device that is not
// a meter, standard streams that are closed or full. Every row runs the test
// driver end to end and states the exact answer line, how the run ended,
// and that it ended well within a bound (no run waits for a meter that never
// comes).
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tests/harness.h"

namespace {

using namespace std::string_literals;

// No row may take longer than this; the driver itself waits 80 ms.
constexpr double bound_seconds = 2.0;
constexpr int kill_after_ms = 10000;

const std::string ph = "?RD pH\r", mv = "?RD mV\r", temperature = "?RD t\r";

// A terminal that nobody reads: the test holds the master side and never
// reads it; meter-line points to the slave side.
struct unread_terminal {
  int master = -1;
  std::string slave;

  explicit unread_terminal(const temp_dir& dir) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("posix_openpt: "s + std::strerror(errno));
    slave = ptsname(master);
    if (symlink(slave.c_str(), (dir / "meter-line").c_str()) != 0)
      throw std::runtime_error("symlink: "s + std::strerror(errno));
  }
  ~unread_terminal() { close(master); }
  unread_terminal(const unread_terminal&) = delete;
  unread_terminal& operator=(const unread_terminal&) = delete;

  // Writes to the slave until the line takes no more, so that the driver's
  // query finds no room either.
  void fill() {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << slave;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    const std::string block(1024, 'x');
    std::size_t total = 0;
    for (;;) {
      const ssize_t n = write(fd, block.data(), block.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_GT(total, 0u);
    close(fd);
  }
};

// What a report looks like, with the code address left open.
std::string report(const std::string& kind, const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return "Exception " + kind + " dans le module acidline-test dans [0-9A-F]{8}\\.\n" +
         std::regex_replace(text, special, R"(\$&)") + "\n";
}

struct ending {
  int exit_code = -1;  // or
  int signal_number = 0;
};
const ending exit0{0, 0}, exit1{1, 0}, sigfpe{-1, SIGFPE};

struct matrix_row {
  const char* name;
  std::vector<std::string> meter;  // options of the simulated meter; {"none"}: no meter
  std::vector<std::string> args;
  std::string out;                 // the exact standard output
  ending end;
  std::string err = "";            // a pattern for standard error; empty: nothing
  std::string query = "";          // what the meter must have received, when there is one
  std::function<void(const temp_dir&, run_options&)> prepare = nullptr;
};

void PrintTo(const matrix_row& row, std::ostream* os) { *os << row.name; }

const std::vector<std::string> no_meter = {"none"};

// Replies of 4096 bytes and more. The driver reads once, at most 4096
// bytes; a terminal's line discipline holds at most 4095 of them at a time,
// so that is what the read finds on a full line. The meter writes whatever
// is pending when it starts; ead on a channel outside the table sends no
// query and reads the whole reply.
const std::string reply_4095 = std::string(4092, ' ') + "1.5";
const std::string reply_4096 = std::string(4093, ' ') + "1.5";   // the read ends after "1."
const std::string reply_4097 = std::string(4094, ' ') + "2.5";   // ... after "2"
const std::string digits_4096 = std::string(4096, '9');          // 1e4094 at least: beyond a double
const std::string padded_5000 = "RD: 6.860 pH" + std::string(4988, ' ');  // the field first

const matrix_row rows[] = {
    // The meter does not answer, or answers after the 80 ms wait.
    {"Silent", {"--fault", "silent"}, {"ea", "0"}, "-77700\n", exit0, "", ph},
    {"SilentDecimal", {"--fault", "silent"}, {"ead", "1"}, "-777.00000\n", exit0, "", mv},
    {"SilentTemperature", {"--fault", "silent"}, {"stdea", "2"}, "-7770\n", exit0, "", temperature},
    {"Late", {"--fault", "late", "--late-ms", "200"}, {"ea", "0"}, "-77700\n", exit0, "", ph},
    {"LateDecimal", {"--fault", "late", "--late-ms", "120"}, {"stdead", "2"}, "-777.00000\n", exit0, "", temperature},
    // Two pieces 150 ms apart: the first alone decides. "RD: 7.010 pH\r"
    // splits after "RD: 7.", "RD: 12.5 mV\r" after "RD: 12", "RD: 25 C\r"
    // after "RD: ", which holds no field.
    {"SplitPh", {"--fault", "split"}, {"ead", "0"}, "   7.00000\n", exit0, "", ph},
    {"SplitPhInteger", {"--fault", "split"}, {"ea", "0"}, "700\n", exit0, "", ph},
    {"SplitMv", {"--fault", "split"}, {"ead", "1"}, "  12.00000\n", exit0, "", mv},
    {"SplitTemperature", {"--fault", "split"}, {"ea", "2"}, "-7770\n", exit0, "", temperature},
    // Short replies: the field is what arrived of it.
    {"ShortNoField", {"--fault", "short"}, {"ea", "0"}, "-77700\n", exit0, "", ph},
    {"ShortHeaderOnly", {"--fault", "short", "--short-len", "4"}, {"ead", "0"}, "-777.00000\n", exit0, "", ph},
    {"ShortPartOfTheField", {"--fault", "short", "--short-len", "6"}, {"ea", "0"}, "700\n", exit0, "", ph},
    {"ShortOneByte", {"--fault", "short", "--short-len", "1"}, {"ead", "2"}, "-777.00000\n", exit0, "", temperature},
    // NUL bytes: the field ends at the first one.
    {"NulFirst", {"--fault", "nul"}, {"ead", "0"}, "-777.00000\n", exit0, "", ph},
    {"NulFirstMv", {"--fault", "nul"}, {"ea", "1"}, "-777\n", exit0, "", mv},
    {"NulInside", {"--reply", "RD: 6.8\\0\\0 pH\\r"}, {"ead", "0"}, "   6.80000\n", exit0, "", ph},
    {"NulEverywhere", {"--reply", "\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0"}, {"ea", "0"}, "-77700\n", exit0, "", ph},
    // Long replies.
    {"Reply5000", {"--reply", padded_5000}, {"ead", "0"}, "   6.86000\n", exit0, "", ph},
    {"WholeReply4095", {"--pending", reply_4095}, {"ead", "7"}, "   1.50000\n", exit0, "", ""},
    {"WholeReply4096", {"--pending", reply_4096}, {"ead", "7"}, "   1.00000\n", exit0, "", ""},
    {"WholeReply4097", {"--pending", reply_4097}, {"ead", "7"}, "   2.00000\n", exit0, "", ""},
    {"WholeReply4096Digits", {"--pending", digits_4096}, {"stdead", "7"}, "-777.00000\n", exit0, "", ""},
    // A regular file holds more than a terminal: there the read takes
    // exactly 4096 bytes.
    {"RegularFile4096", no_meter, {"ead", "7"}, "   2.50000\n", exit0, "", "",
     [](const temp_dir& dir, run_options&) { std::ofstream(dir / "meter-line") << std::string(4093, ' ') << "2.5"; }},
    {"RegularFile4097", no_meter, {"ead", "7"}, "   2.00000\n", exit0, "", "",
     [](const temp_dir& dir, run_options&) { std::ofstream(dir / "meter-line") << std::string(4094, ' ') << "2.5"; }},
    // A reading whose integer form passes 64 bits is the invalid operation.
    {"ReadingPast64Bits", {"--reply", "RD: 9E17"}, {"ea", "0"}, "", sigfpe,
     report("EInvalidOp", "Op?ration en virgule flottante incorrecte."), ph},
    // Garbage: bytes that cannot make a number.
    {"Garbage", {"--fault", "garbage", "--seed", "7"}, {"ea", "0"}, "-77700\n", exit0, "", ph},
    {"GarbageDecimal", {"--fault", "garbage", "--seed", "8"}, {"ead", "2"}, "-777.00000\n", exit0, "", temperature},
    {"GarbageReply", {"--reply", "\\xff\\xfe\\x80RD: 7.01 pH\\r"}, {"ead", "0"}, "-777.00000\n", exit0, "", ph},
    // Devices that are not a meter.
    {"NoDevice", no_meter, {"ea", "0"}, "-77700\n", exit0},
    {"NoDeviceDecimal", no_meter, {"ead", "1"}, "-777.00000\n", exit0},
    {"DanglingLink", no_meter, {"ea", "2"}, "-7770\n", exit0, "", "",
     [](const temp_dir& dir, run_options&) { ASSERT_EQ(symlink("/nonexistent/tty", (dir / "meter-line").c_str()), 0); }},
    {"Directory", no_meter, {"ead", "0"}, "-777.00000\n", exit0, "", "",
     [](const temp_dir& dir, run_options&) { ASSERT_EQ(mkdir((dir / "meter-line").c_str(), 0755), 0); }},
    // A regular file opens: the query is written into it and what follows
    // is read as the reply, here nothing.
    {"EmptyRegularFile", no_meter, {"ea", "0"}, "-77700\n", exit0, "", "",
     [](const temp_dir& dir, run_options&) { std::ofstream(dir / "meter-line").flush(); }},
    // With no query (channel 7) the file's first bytes are the reply.
    {"RegularFileWholeReply", no_meter, {"ead", "7"}, "   1.50000\n", exit0, "", "",
     [](const temp_dir& dir, run_options&) { std::ofstream(dir / "meter-line") << "1.5"; }},
    // Standard input closed: the device takes descriptor 0 and all is well.
    {"StdinClosed", {}, {"ea", "0"}, "701\n", exit0, "", ph,
     [](const temp_dir&, run_options& o) { o.close_stdin = true; }},
    {"StdinClosedDecimal", {}, {"ead", "2"}, "  25.00000\n", exit0, "", temperature,
     [](const temp_dir&, run_options& o) { o.close_stdin = true; }},
    // Standard output closed or full: the report says why, status 1. With
    // standard output closed the device takes descriptor 1 for the
    // exchange; the answer still cannot be written.
    {"StdoutClosed", {}, {"ea", "0"}, "", exit1, report("EInOutError", "Erreur E/S 9."), ph,
     [](const temp_dir&, run_options& o) { o.out = stream::closed; }},
    {"StdoutClosedNoDevice", no_meter, {"nea", "0"}, "", exit1, report("EInOutError", "Erreur E/S 9."), "",
     [](const temp_dir&, run_options& o) { o.out = stream::closed; }},
    {"StdoutFull", {}, {"ead", "0"}, "", exit1, report("EInOutError", "Erreur E/S 28."), ph,
     [](const temp_dir&, run_options& o) { o.out = stream::full; }},
    {"StdoutFullSilentMeter", {"--fault", "silent"}, {"ea", "1"}, "", exit1, report("EInOutError", "Erreur E/S 28."), mv,
     [](const temp_dir&, run_options& o) { o.out = stream::full; }},
    // The report itself is only for standard error: a closed standard
    // output does not change a conversion or floating-point report.
    {"StdoutClosedConversion", no_meter, {"ea", "x"}, "", exit1,
     report("EConvertError", "'x' n'est pas une valeur en virgule flottante correcte."), "",
     [](const temp_dir&, run_options& o) { o.out = stream::closed; }},
    {"StdoutClosedInvalidOp", no_meter, {"ea", "1e30"}, "", sigfpe,
     report("EInvalidOp", "Op?ration en virgule flottante incorrecte."), "",
     [](const temp_dir&, run_options& o) { o.out = stream::closed; }},
    // Standard error closed or full: a good answer is a good answer (with
    // standard error closed the device takes descriptor 2).
    {"StderrClosed", {}, {"ea", "0"}, "701\n", exit0, "", ph,
     [](const temp_dir&, run_options& o) { o.err = stream::closed; }},
    {"StderrFull", {}, {"ead", "1"}, "  12.50000\n", exit0, "", mv,
     [](const temp_dir&, run_options& o) { o.err = stream::full; }},
    {"StderrClosedSilentMeter", {"--fault", "silent"}, {"ead", "0"}, "-777.00000\n", exit0, "", ph,
     [](const temp_dir&, run_options& o) { o.err = stream::closed; }},
    // ... and a report that cannot be written still ends the run the same way.
    {"StderrClosedConversion", no_meter, {"ead", "0", "abc"}, "", exit1, "", "",
     [](const temp_dir&, run_options& o) { o.err = stream::closed; }},
    {"StderrFullConversion", no_meter, {"ea", "1..5"}, "", exit1, "", "",
     [](const temp_dir&, run_options& o) { o.err = stream::full; }},
    {"StderrFullInvalidOp", no_meter, {"sa", "0", "9.3e18"}, "", sigfpe, "", "",
     [](const temp_dir&, run_options& o) { o.err = stream::full; }},
    {"StderrClosedOverflow", no_meter, {"ea", "1e400"}, "", sigfpe, "", "",
     [](const temp_dir&, run_options& o) { o.err = stream::closed; }},
    // Both closed, or both full: status 1 and nothing anywhere.
    {"BothClosed", {}, {"ea", "0"}, "", exit1, "", ph,
     [](const temp_dir&, run_options& o) { o.out = o.err = stream::closed; }},
    {"BothFull", {}, {"ead", "2"}, "", exit1, "", temperature,
     [](const temp_dir&, run_options& o) { o.out = o.err = stream::full; }},
    {"AllThreeClosed", {}, {"stdea", "1"}, "", exit1, "", mv,
     [](const temp_dir&, run_options& o) { o.out = o.err = stream::closed; o.close_stdin = true; }},
};

class FaultMatrix : public testing::TestWithParam<matrix_row> {};

void expect_ending(const outcome& r, const ending& end) {
  if (end.signal_number) EXPECT_TRUE(r.killed_by(end.signal_number)) << r.describe();
  else EXPECT_TRUE(r.exited(end.exit_code)) << r.describe();
  EXPECT_FALSE(r.timed_out) << r.describe();
  EXPECT_LT(r.seconds, bound_seconds) << r.describe();
}

TEST_P(FaultMatrix, AnswersOrReportsWithinTheBound) {
  const matrix_row& row = GetParam();
  temp_dir dir;
  run_options options{.cwd = dir.path, .timeout_ms = kill_after_ms};
  if (row.prepare) row.prepare(dir, options);
  if (testing::Test::HasFatalFailure()) return;
  std::unique_ptr<meter> m;
  if (row.meter != no_meter) m = std::make_unique<meter>(dir, row.meter);
  const outcome r = run_program(test_driver, row.args, options);
  expect_ending(r, row.end);
  EXPECT_EQ(bytes(r.out), bytes(row.out)) << r.describe();
  if (row.err.empty()) EXPECT_EQ(bytes(r.err), bytes("")) << r.describe();
  else EXPECT_TRUE(std::regex_match(r.err, std::regex(row.err))) << r.describe();
  if (m) {
    m->stop();
    EXPECT_EQ(bytes(m->received()), bytes(row.query));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<matrix_row>& p) { return std::string(p.param.name); });

// A terminal nobody reads: the query goes into the line and nothing comes
// back. When the line is already full, the query cannot even be written;
// neither blocks the run.
TEST(FaultMatrixTerminal, NoReader) {
  temp_dir dir;
  unread_terminal terminal(dir);
  const outcome r = run_program(test_driver, {"ea", "0"}, {.cwd = dir.path, .timeout_ms = kill_after_ms});
  expect_ending(r, exit0);
  EXPECT_EQ(bytes(r.out), bytes("-77700\n"));
  EXPECT_EQ(r.err, "");
  // The query waits in the line for a reader that never comes.
  char got[64];
  const int n = static_cast<int>(read(terminal.master, got, sizeof got));
  EXPECT_EQ(bytes(std::string(got, static_cast<std::size_t>(n > 0 ? n : 0))), bytes(ph));
}

TEST(FaultMatrixTerminal, NoReaderAndTheLineIsFull) {
  temp_dir dir;
  unread_terminal terminal(dir);
  terminal.fill();
  for (const auto& [args, out] : {std::pair<std::vector<std::string>, std::string>{{"ead", "1"}, "-777.00000\n"},
                                  {{"ea", "2"}, "-7770\n"}}) {
    const outcome r = run_program(test_driver, args, {.cwd = dir.path, .timeout_ms = kill_after_ms});
    expect_ending(r, exit0);
    EXPECT_EQ(bytes(r.out), bytes(out));
    EXPECT_EQ(r.err, "");
  }
}

// A device the user may not open for reading and writing: the driver runs
// as nobody against a meter whose terminal belongs to root.
struct permission_case {
  mode_t mode;
  std::vector<std::string> args;
  std::string out;
  std::string query;  // root's, the only one to reach the meter
};

class FaultMatrixPermission : public testing::TestWithParam<permission_case> {};

TEST_P(FaultMatrixPermission, UnopenableDeviceIsAnAbsentMeter) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the driver as another user";
  constexpr int nobody = 65534;
  temp_dir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // nobody must reach meter-line
  meter m(dir);
  ASSERT_EQ(chown(m.pts.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(m.pts.c_str(), GetParam().mode), 0);
  const outcome r = run_program(test_driver, GetParam().args,
                                {.cwd = dir.path, .uid = nobody, .gid = nobody, .timeout_ms = kill_after_ms});
  expect_ending(r, exit0);
  EXPECT_EQ(bytes(r.out), bytes(GetParam().out));
  EXPECT_EQ(r.err, "");
  // The same meter answers root: only the permission was in the way.
  const outcome root = run_program(test_driver, GetParam().args, {.cwd = dir.path, .timeout_ms = kill_after_ms});
  EXPECT_TRUE(root.exited(0)) << root.describe();
  EXPECT_NE(root.out, GetParam().out);
  m.stop();
  EXPECT_EQ(bytes(m.received()), bytes(GetParam().query));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FaultMatrixPermission,
    testing::Values(permission_case{0600, {"ea", "0"}, "-77700\n", ph},         // neither
                    permission_case{0644, {"ead", "0"}, "-777.00000\n", ph},    // read only
                    permission_case{0622, {"ead", "1"}, "-777.00000\n", mv}));  // write only

}  // namespace
