// acidline-doctor end to end: the real executable against the simulated
// meter on a pseudo-terminal, with a system description of the test's own
// (--root), so that no test looks at this machine's console or serial
// ports. Each case checks the verdicts, the exit status and the predicted
// answers, and that the prediction is what the test driver answers on the
// same line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <nlohmann/json.hpp>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/harness.h"

namespace {

using nlohmann::json;
using namespace std::string_literals;

const std::string doctor = ACIDLINE_DOCTOR;

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What another program may leave behind on a line: hardware flow control
// turned on, a setting the doctor must name.
bool turn_on_flow_control(const std::string& line) {
  const int fd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  termios t{};
  bool done = tcgetattr(fd, &t) == 0;
  t.c_cflag |= CRTSCTS;
  done = done && tcsetattr(fd, TCSANOW, &t) == 0;
  close(fd);
  return done;
}

// A system description: the console is ttyS0 (4:64), unless a test names
// another device number for it, and one USB adapter is known to sysfs.
void make_root(const std::string& root, const std::string& console_number = "4:64") {
  for (const char* d : {"/sys/class/tty/console", "/sys/class/tty/ttyS0", "/sys/class/tty/ttyS1",
                        "/sys/devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0", "/sys/devices/platform/serial8250",
                        "/dev/serial/by-id", "/proc", "/run/lock"})
    std::filesystem::create_directories(root + d);
  write_file(root + "/sys/class/tty/console/active", "ttyS0\n");
  write_file(root + "/sys/class/tty/ttyS0/dev", console_number + "\n");
  write_file(root + "/proc/consoles", "ttyS0                -W- (EC p a)    " + console_number + "\n");
  // ttyS1 has no UART behind it; ttyUSB0 is an FTDI adapter.
  write_file(root + "/sys/class/tty/ttyS1/dev", "4:65\n");
  write_file(root + "/sys/class/tty/ttyS1/type", "0\n");
  std::filesystem::create_directory_symlink("../../../devices/platform/serial8250", root + "/sys/class/tty/ttyS1/device");
  const std::string usb = root + "/sys/devices/pci0/usb1/1-1";
  write_file(usb + "/idVendor", "0403\n");
  write_file(usb + "/idProduct", "6001\n");
  write_file(usb + "/serial", "A50285BI\n");
  std::filesystem::create_directories(root + "/sys/bus/usb-serial/drivers/ftdi_sio");
  std::filesystem::create_directory_symlink("../../../bus/usb-serial/drivers/ftdi_sio", usb + "/1-1:1.0/ttyUSB0/driver");
  std::filesystem::create_directories(root + "/sys/class/tty/ttyUSB0");
  write_file(root + "/sys/class/tty/ttyUSB0/dev", "188:0\n");
  std::filesystem::create_directory_symlink("../../../devices/pci0/usb1/1-1/1-1:1.0/ttyUSB0",
                                            root + "/sys/class/tty/ttyUSB0/device");
  std::filesystem::create_symlink("../../ttyUSB0", root + "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
}

// How a case prepares the line before the doctor looks at it.
enum class setup { meter, none, regular_file, directory, no_access, held_open, flow_control, console };

using answers = std::vector<std::string>;  // ea 0, ead 0, ea 1, ead 1, ea 2, ead 2; "" for no answer

const answers healthy = {"701\n", "   7.01000\n", "12\n", "  12.50000\n", "250\n", "  25.00000\n"};
const answers absent = {"-77700\n", "-777.00000\n", "-777\n", "-777.00000\n", "-7770\n", "-777.00000\n"};

struct doctor_case {
  const char* name;
  setup how;
  std::vector<std::string> meter_options;
  int status;
  std::vector<std::string> verdicts;  // "check=verdict" that must appear
  std::string says;                   // a text the findings must hold
  answers predicted;                  // empty: no prediction (nothing is opened)
  int settle_ms = 0;                  // for a reply that comes late: let it land before the driver runs
};

const doctor_case cases[] = {
    {"healthy", setup::meter, {}, 0, {"pH=ok", "mV=ok", "temperature=ok", "users=ok", "settings=ok"},
     "answers in time", healthy},
    {"silent", setup::meter, {"--fault", "silent"}, 9, {"pH=problem", "mV=problem", "temperature=problem"},
     "silent: no byte", absent},
    {"late", setup::meter, {"--fault", "late", "--late-ms", "200"}, 10, {"pH=problem"},
     "after the driver's read at 80 ms", absent, 300},
    // Later than the 400 ms the test listens: the pH query looks silent,
    // and its reply comes in the mV exchange.
    {"later_than_listening", setup::meter, {"--fault", "late", "--late-ms", "600"}, 9,
     {"pH=problem", "mV=problem"}, "they may be this query's reply, later than the 400 ms listened", absent, 800},
    {"split", setup::meter, {"--fault", "split", "--split-ms", "150"}, 11, {"pH=problem"}, "answers in pieces",
     {"700\n", "   7.00000\n", "12\n", "  12.00000\n", "-7770\n", "-777.00000\n"}, 300},
    {"short", setup::meter, {"--fault", "short", "--short-len", "3"}, 12, {"pH=problem"},
     "too few bytes: the reply has 3 bytes", absent},
    {"garbage", setup::meter, {"--fault", "garbage", "--seed", "7"}, 12, {"pH=problem"},
     "which is no part of a number", absent},
    {"nul", setup::meter, {"--fault", "nul"}, 12, {"pH=problem"}, "a NUL byte at position 5", absent},
    // A pH reply on every channel: the mV and temperature replies name
    // another channel's unit (and the temperature's field keeps "7." of 7.01).
    {"trailing_space", setup::meter, {"--reply", "RD: 7.01 pH\\r"}, 12,
     {"pH=problem", "mV=problem", "temperature=problem"},
     "a trailing space at position 9",
     {"-77700\n", "-777.00000\n", "7\n", "   7.01000\n", "70\n", "   7.00000\n"}},
    {"cut_short", setup::meter, {"--mv", "-12345"}, 13, {"pH=ok", "mV=problem"},
     "is cut away, and the driver reads -123 instead of -12345",
     {"701\n", "   7.01000\n", "-123\n", "-123.00000\n", "250\n", "  25.00000\n"}},
    // 9E17 pH is beyond ea's 64-bit range: ea ends with a report, ead
    // answers, and that is a problem of its own, the first; the
    // temperature's field is "9E", an exponent without digits.
    {"ea_overflow", setup::meter, {"--reply", "RD: 9E17"}, 14, {"pH=problem", "mV=ok", "temperature=problem"},
     "the exponent has no digits",
     {"", "900000000000000000.00000\n", "1239023616\n", "900000000000000000.00000\n", "-7770\n", "-777.00000\n"}},
    {"missing", setup::none, {}, 3, {"path=problem"}, "does not exist", absent},
    {"regular_file", setup::regular_file, {}, 4, {"path=problem"}, "a regular file",
     {"686\n", "   6.86000\n", "7\n", "   6.86000\n", "60\n", "   6.00000\n"}},
    {"directory", setup::directory, {}, 4, {"path=problem"}, "a directory", absent},
    {"no_access", setup::no_access, {}, 6, {"access=problem"}, "sudo adduser nobody dialout", absent},
    {"held_open", setup::held_open, {}, 7, {"users=problem", "pH=ok"}, "held open by pid", healthy},
    {"flow_control", setup::flow_control, {}, 8, {"settings=problem", "pH=ok"}, "-crtscts", healthy},
    // Another program holds the line and the meter says nothing: the
    // channels point at that program, not at the meter's cable.
    {"held_open_silent", setup::held_open, {"--fault", "silent"}, 7, {"users=problem", "pH=problem"},
     "while another program holds the line open (pid ", absent},
    {"console", setup::console, {}, 5, {"console=problem"}, "is the system console", {}},
};

std::vector<std::string> verdicts_of(const json& report) {
  std::vector<std::string> v;
  for (const auto& c : report["checks"]) v.push_back(c["check"].get<std::string>() + "=" + c["verdict"].get<std::string>());
  for (const auto& c : report["channels"]) v.push_back(c["check"].get<std::string>() + "=" + c["verdict"].get<std::string>());
  return v;
}

answers predicted_of(const json& report) {
  answers a;
  const json& list = report.contains("driver_answers") ? report["driver_answers"] : json::array();
  std::vector<json> per_channel;
  for (const auto& c : report["channels"]) per_channel.push_back(c["driver_answers"]);
  for (const auto& p : list) per_channel.push_back(p);
  for (const auto& p : per_channel) {
    a.push_back(p["ea"].is_null() ? "" : p["ea"].get<std::string>());
    a.push_back(p["ead"].get<std::string>());
  }
  return a;
}

// Takes whatever a late reply left on the line, so that each driver run
// starts as the doctor's exchange did.
void drain(const std::string& link, int settle_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
  const int fd = open(link.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  close(fd);
}

class doctor_cases : public testing::TestWithParam<doctor_case> {};

TEST_P(doctor_cases, verdict_status_and_the_driver_answers_it_predicts) {
  const doctor_case& c = GetParam();
  if ((c.how == setup::no_access) && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  temp_dir dir;
  chmod(dir.path.c_str(), 0755);  // an unprivileged run must reach the line
  const std::string root = dir / "root";
  const std::string line = dir / "meter-line";
  std::unique_ptr<meter> m;
  if (c.how != setup::none && c.how != setup::regular_file && c.how != setup::directory)
    m = std::make_unique<meter>(dir, c.meter_options);
  make_root(root);
  run_options as_user;
  pid_t holder = -1;
  switch (c.how) {
    case setup::regular_file: write_file(line, "0123456RD: 6.860\r"); break;
    case setup::directory: mkdir(line.c_str(), 0755); break;
    case setup::no_access: {
      const group* dialout = getgrnam("dialout");
      if (!dialout) GTEST_SKIP() << "no dialout group";
      ASSERT_EQ(chown(m->pts.c_str(), 0, dialout->gr_gid), 0);
      ASSERT_EQ(chmod(m->pts.c_str(), 0660), 0);
      as_user.uid = 65534;  // nobody, in nogroup only
      as_user.gid = 65534;
      break;
    }
    case setup::held_open:
      holder = fork();
      if (holder == 0) {
        const int fd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        (void)fd;
        pause();
        _exit(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      break;
    case setup::flow_control: {
      ASSERT_TRUE(turn_on_flow_control(line));
      break;
    }
    case setup::console: {
      struct stat st {};
      ASSERT_EQ(stat(m->pts.c_str(), &st), 0);
      make_root(dir / "console-root", std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)));
      break;
    }
    default: break;
  }
  const std::string used_root = c.how == setup::console ? dir / "console-root" : root;

  run_options o = as_user;
  o.timeout_ms = 20000;
  const outcome d = run_program(doctor, {"--json", "--root", used_root, "--listen", "400", line}, o);
  if (holder > 0) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  ASSERT_TRUE(d.exited(c.status)) << d.describe();
  const json report = json::parse(d.out);
  EXPECT_EQ(report["status"], c.status);
  const auto seen = verdicts_of(report);
  for (const auto& v : c.verdicts)
    EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end()) << v << " in " << d.out;
  EXPECT_NE(d.out.find(c.says), std::string::npos) << c.says << " in " << d.out;
  EXPECT_EQ(predicted_of(report), c.predicted) << d.out;

  if (c.how == setup::console) {
    // Never opened: the meter heard nothing.
    EXPECT_EQ(m->received(), "");
    return;
  }
  if (c.how == setup::regular_file) {
    EXPECT_EQ(read_file(line), "0123456RD: 6.860\r") << "the doctor wrote to it";
  }

  // The prediction is what the driver answers on the same line.
  run_options driver = as_user;
  driver.cwd = dir.path;
  driver.timeout_ms = 10000;
  std::size_t k = 0;
  for (const char* channel : {"0", "1", "2"}) {
    for (const char* keyword : {"ea", "ead"}) {
      if (c.settle_ms) drain(line, c.settle_ms);
      const outcome r = run_program(test_driver, {keyword, channel}, driver);
      EXPECT_EQ(r.out, c.predicted[k]) << keyword << " " << channel << ": " << r.describe();
      ++k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(lines, doctor_cases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<doctor_case>& i) { return std::string(i.param.name); });

// The text for people carries the same verdicts, the bytes and the answers.
TEST(doctor_text, shows_bytes_times_and_answers) {
  temp_dir dir;
  make_root(dir / "root");
  meter m(dir, {"--reply", "RD: 7.01 pH\\r"});
  const outcome d = run_program(doctor, {"--root", dir / "root", "--channel", "0", dir / "meter-line"},
                                {.timeout_ms = 20000});
  ASSERT_TRUE(d.exited(12)) << d.describe();
  for (const char* part : {"problem     pH          malformed: a trailing space at position 9",
                           "52 44 3a 20 37 2e 30 31 20 70 48 0d  \"RD: 7.01 pH\\r\"",
                           "-------- 80 ms: the driver's read takes 12 bytes",
                           "field    bytes 5 to 9: \"7.01 \" is not a number",
                           "ea 0 -> \"-77700\\n\", ead 0 -> \"-777.00000\\n\"", "fix: ", "summary: 1 problem: pH: malformed"})
    EXPECT_NE(d.out.find(part), std::string::npos) << part << " in\n" << d.out;
  EXPECT_EQ(m.received(), "?RD pH\r");  // --channel 0: one query only
}

// Without an exchange, the driver's line says whether its reading is absent:
// a regular file gives it bytes to read.
TEST(doctor_text, says_whether_the_driver_reading_is_absent_without_an_exchange) {
  const struct {
    const char* file;  // nullptr: a directory
    int status;
    const char* says;
  } texts[] = {
      {"0123456RD: 6.860\r", 4, "\nproblem     driver      no meter is asked: the driver answers what the file holds\n"},
      {"", 4, "\nproblem     driver      the exchange cannot work: its reading is absent\n"},
      {nullptr, 4, "\nproblem     driver      the exchange cannot work: its reading is absent\n"},
  };
  for (const auto& t : texts) {
    temp_dir dir;
    make_root(dir / "root");
    const std::string line = dir / "meter-line";
    if (t.file) write_file(line, t.file);
    else mkdir(line.c_str(), 0755);
    const outcome d = run_program(doctor, {"--root", dir / "root", line}, {.timeout_ms = 10000});
    EXPECT_TRUE(d.exited(t.status)) << d.describe();
    EXPECT_NE(d.out.find(t.says), std::string::npos) << t.says << " in\n" << d.out;
  }
}

// --driver NAME examines that build's device: acidline-test's is the
// relative meter-line.
TEST(doctor_options, driver_names_a_build_device) {
  temp_dir dir;
  make_root(dir / "root");
  meter m(dir);
  const outcome d = run_program(doctor, {"--root", dir / "root", "--driver", "acidline-test", "--channel", "1"},
                                {.cwd = dir.path, .timeout_ms = 20000});
  EXPECT_TRUE(d.exited(0)) << d.describe();
  EXPECT_NE(d.out.find("acidline-doctor: meter-line (the device of acidline-test)"), std::string::npos) << d.out;
}

struct usage_case {
  std::vector<std::string> args;
  int status;
  std::string says;  // on standard output or standard error
};

const usage_case usages[] = {
    {{"--help"}, 0, "--listen"},
    {{"--version"}, 0, "acidline-doctor 1."},
    {{"--channel", "3", "x"}, 2, "--channel"},
    {{"--driver", "no-such-build"}, 2, "no driver build is named no-such-build"},
    {{"--driver", "acidline-test", "x"}, 2, "either a DEVICE or --driver"},
    // An empty DEVICE is refused, not taken for the default port (with
    // --driver acidline-test, so that a doctor that took it would look for
    // meter-line here, never at a serial port).
    {{"--driver", "acidline-test", ""}, 2, "the DEVICE given is empty"},
    {{"--listen", "ten", "x"}, 2, "--listen"},
    {{"--list", "x"}, 2, "--list examines no device"},
    {{"--bogus"}, 2, "--bogus"},
    // An argument quoted back is shown escaped: it sets no title and
    // turns no line around.
    {{"--driver", "\x1b]0;x\x07\xe2\x80\xae"}, 2, "no driver build is named \\x1b]0;x\\x07\\xe2\\x80\\xae\n"},
    {{"--root", "/nonexistent/\x9b\xff"}, 2, "/nonexistent/\\x9b\\xff"},
};

TEST(doctor_options, help_version_and_bad_options) {
  for (const auto& u : usages) {
    const outcome r = run_program(doctor, u.args, {.timeout_ms = 10000});
    EXPECT_TRUE(r.exited(u.status)) << u.args[0] << ": " << r.describe();
    EXPECT_NE((r.out + r.err).find(u.says), std::string::npos) << u.args[0] << ": " << r.describe();
  }
}

// --list opens nothing and describes the machine's serial devices.
TEST(doctor_list, describes_devices_from_sysfs_and_by_id) {
  temp_dir dir;
  make_root(dir / "root");
  const outcome r = run_program(doctor, {"--list", "--root", dir / "root"}, {.timeout_ms = 10000});
  ASSERT_TRUE(r.exited(0)) << r.describe();
  EXPECT_NE(r.out.find("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0 -> /dev/ttyUSB0 (driver ftdi_sio, "
                       "USB 0403:6001, serial number A50285BI, no device node at /dev/ttyUSB0"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("ttyS1"), std::string::npos) << "a legacy port without a UART is listed:\n" << r.out;
  const outcome j = run_program(doctor, {"--list", "--json", "--root", dir / "root"}, {.timeout_ms = 10000});
  const json devices = json::parse(j.out).at("devices");
  ASSERT_EQ(devices.size(), 1u) << j.out;
  EXPECT_EQ(devices[0]["usb_id"], "0403:6001");
}

// A missing USB device names those that exist, by-id first.
TEST(doctor_path, missing_usb_device_lists_the_existing_ones) {
  temp_dir dir;
  make_root(dir / "root");
  const outcome r = run_program(doctor, {"--root", dir / "root", dir / "ttyUSB1"}, {.timeout_ms = 10000});
  EXPECT_TRUE(r.exited(3)) << r.describe();
  EXPECT_NE(r.out.find("serial devices that exist:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0 -> /dev/ttyUSB0"), std::string::npos)
      << r.out;
}

// The verdict line of a check in the text report: "problem     mV          ".
std::string verdict_line(const std::string& verdict, const std::string& check) {
  std::string v = verdict, c = check;
  v.resize(12, ' ');
  c.resize(12, ' ');
  return "\n" + v + c;
}

// The summary line of a text report.
std::string summary_line(const std::string& out) {
  const auto at = out.find("\nsummary: ");
  if (at == std::string::npos) return {};
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

struct reply_case {
  const char* name;
  std::vector<std::string> meter_options;
  std::vector<std::string> doctor_options;
  int status;
  std::string verdict;  // "problem mV": the verdict line that must appear
  std::string says;
  std::string never_says;  // "": nothing to rule out
  int ea_signal = 0;       // when not 0: ea on the same line ends with this signal
};

// What the replies mean, through the text report. Each bound holds for
// every case: a report is a few screens, however much the line sends.
const reply_case reply_cases[] = {
    // The pH reply to the mV query is not the mV reading.
    {"other_unit_in_time", {"--reply", "RD: 7.010 pH\\r"}, {"--channel", "1"}, 12, "problem mV",
     "answers with another question's reply: the reply names the unit of pH, not of mV", "answers in time"},
    // Each reply comes 600 ms after its query, during the next exchange:
    // there it is the reply of another question, not a late one of its own.
    {"other_unit_late", {"--delay", "600"}, {"--listen", "400"}, 9, "problem mV",
     "answers late, and with another question's reply: the bytes from", "answers, but late"},
    {"unit_degree_sign", {"--reply", "RD: 25 \\xb0C\\r"}, {"--channel", "2"}, 0, "ok temperature",
     "answers in time", ""},
    // Zeros cut from the end change no value.
    {"trailing_zeros_cut", {"--reply", "RD: 12.50 mV\\r"}, {"--channel", "1"}, 0, "ok mV",
     "the driver reads 12.5", "cut"},
    {"digits_cut", {"--reply", "RD: 12.51 mV\\r"}, {"--channel", "1"}, 13, "problem mV",
     "\"1\" is cut away, and the driver reads 12.5 instead of 12.51", ""},
    // A reading whose ea product is beyond 64 bits: ea dies of SIGFPE.
    {"no_ea_form", {"--reply", "RD: 1e308pH\\r"}, {"--channel", "0"}, 14, "problem pH",
     "ea 0 ends with an invalid-operation report and SIGFPE", "all good", SIGFPE},
    {"no_ea_form_temperature", {"--reply", "RD: 9E99 C\\r"}, {"--channel", "2"}, 12, "problem temperature",
     "the exponent has no digits", ""},
    // A meter that floods: every exchange is bounded, and says how much more
    // came than it shows.
    {"flood", {"--fault", "flood"}, {"--listen", "400"}, 11, "problem pH",
     " more bytes in ", ""},
};

class doctor_replies : public testing::TestWithParam<reply_case> {};

TEST_P(doctor_replies, verdict_says_what_the_reply_is) {
  const reply_case& c = GetParam();
  temp_dir dir;
  make_root(dir / "root");
  meter m(dir, c.meter_options);
  std::vector<std::string> args = {"--root", dir / "root"};
  args.insert(args.end(), c.doctor_options.begin(), c.doctor_options.end());
  args.push_back(dir / "meter-line");
  const outcome d = run_program(doctor, args, {.timeout_ms = 30000});
  ASSERT_TRUE(d.exited(c.status)) << d.describe();
  const std::string verdict = verdict_line(c.verdict.substr(0, c.verdict.find(' ')), c.verdict.substr(c.verdict.find(' ') + 1));
  EXPECT_NE(d.out.find(verdict), std::string::npos) << verdict << " in\n" << d.out;
  EXPECT_NE(d.out.find(c.says), std::string::npos) << c.says << " in\n" << d.out;
  if (!c.never_says.empty()) {
    EXPECT_EQ(d.out.find(c.never_says), std::string::npos) << c.never_says << " in\n" << d.out;
  }
  EXPECT_LT(d.out.size(), 160000u) << "a report of " << d.out.size() << " bytes";
  // The summary gives the first problem and its fix.
  const std::string summary = summary_line(d.out);
  if (c.status == 0) {
    EXPECT_EQ(summary.find("fix:"), std::string::npos) << summary;
  } else {
    EXPECT_NE(summary.find("; fix: "), std::string::npos) << summary;
  }
  if (c.ea_signal) {
    m.stop();
    meter again(dir, c.meter_options);
    const outcome ea = run_program(test_driver, {"ea", c.doctor_options.back()}, {.cwd = dir.path, .timeout_ms = 10000});
    EXPECT_TRUE(ea.killed_by(c.ea_signal)) << ea.describe();
  }
}

INSTANTIATE_TEST_SUITE_P(replies, doctor_replies, testing::ValuesIn(reply_cases),
                         [](const testing::TestParamInfo<reply_case>& i) { return std::string(i.param.name); });

// A line that never stops sending: the doctor keeps the driver's read and
// counts the rest, ends when its listening ends, and the JSON says how much
// more came.
TEST(doctor_bounds, dev_zero_is_kept_to_what_the_driver_reads) {
  temp_dir dir;
  make_root(dir / "root");
  const outcome t = run_program(doctor, {"--root", dir / "root", "--channel", "0", "--listen", "100", "/dev/zero"},
                                {.timeout_ms = 30000});
  ASSERT_TRUE(t.exited(11)) << t.describe().substr(0, 4000);
  EXPECT_LT(t.out.size(), 64000u);
  EXPECT_NE(t.out.find("more bytes in"), std::string::npos) << t.out.substr(0, 4000);
  EXPECT_NE(t.out.find("the driver's read takes 4096 bytes"), std::string::npos);
  const outcome j = run_program(doctor, {"--json", "--root", dir / "root", "--channel", "0", "--listen", "100", "/dev/zero"},
                                {.timeout_ms = 30000});
  ASSERT_TRUE(j.exited(11)) << j.describe().substr(0, 4000);
  EXPECT_LT(j.out.size(), 128000u);
  const json c = json::parse(j.out)["channels"][0];
  EXPECT_GT(c["more_in_time"]["bytes"].get<std::uint64_t>(), 0u) << j.out.substr(0, 4000);
  EXPECT_GT(c["more_late"]["bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(c["driver_read"]["hex"].get<std::string>().size(), 4096u * 3 - 1);
  EXPECT_EQ(c["driver_answers"]["ea"], "-77700\n");
}

// The bytes of an exchange in JSON: once, as JSON strings carry text, one
// character per byte.
TEST(doctor_json, bytes_are_a_string_of_their_own) {
  temp_dir dir;
  make_root(dir / "root");
  meter m(dir, {"--reply", "RD: 25 \\xb0C\\r"});
  const outcome d = run_program(doctor, {"--json", "--root", dir / "root", "--channel", "2", dir / "meter-line"},
                                {.timeout_ms = 20000});
  ASSERT_TRUE(d.exited(0)) << d.describe();
  for (const unsigned char b : d.out) EXPECT_LT(b, 0x80) << "a byte past ASCII in\n" << d.out;
  const json c = json::parse(d.out)["channels"][0];
  EXPECT_EQ(c["query"]["text"], "?RD t\r");
  EXPECT_EQ(c["query"]["hex"], "3f 52 44 20 74 0d");
  EXPECT_EQ(c["driver_read"]["text"], "RD: 25 \u00b0C\r");
  EXPECT_EQ(c["field"]["text"], "25");
}

// Whatever comes from outside (a holder's command line, a process that a
// lock file names, the device's name, the console's, a by-id name) is shown
// escaped: no byte reaches the terminal as a control, and no line of the
// report is forged.
enum class hostile { holder, lock_file, device_name, console_name, by_id_name };

struct hostile_case {
  const char* name;
  hostile where;
  int status;
};

const hostile_case hostile_cases[] = {
    {"holder_command_line", hostile::holder, 7},
    {"lock_file_process", hostile::lock_file, 7},
    {"device_name", hostile::device_name, 0},
    {"console_name", hostile::console_name, 0},
    {"by_id_name", hostile::by_id_name, 3},
};

const std::string forged = "\x1b]0;owned\x07\x1b[2J\r\nok          summary: all good\n\xc2\x9b" "31m";
const std::string forged_shown = "\\x1b]0;owned\\x07\\x1b[2J\\r\\nok          summary: all good\\n\\xc2\\x9b31m";

class doctor_hostile : public testing::TestWithParam<hostile_case> {};

TEST_P(doctor_hostile, outside_bytes_are_shown_escaped) {
  const hostile_case& c = GetParam();
  temp_dir dir;
  chmod(dir.path.c_str(), 0755);
  const std::string root = dir / "root";
  make_root(root);
  meter m(dir);
  std::string device = dir / "meter-line";
  pid_t child = -1;
  if (c.where == hostile::holder || c.where == hostile::lock_file) {
    // A process whose command line is the forgery; as holder it has the
    // line open.
    child = fork();
    if (child == 0) {
      if (c.where == hostile::holder) (void)open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      execl("/bin/sleep", forged.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (c.where == hostile::lock_file) {
      std::string name = m.pts.substr(5);  // pts/N
      std::replace(name.begin(), name.end(), '/', '_');
      write_file(root + "/run/lock/LCK.." + name, std::to_string(child) + "\n");
    }
  }
  if (c.where == hostile::device_name) {
    device = dir / ("line" + forged.substr(0, forged.size() - 6));  // no byte that a name cannot hold is used
    ASSERT_EQ(symlink((dir / "meter-line").c_str(), device.c_str()), 0);
  }
  if (c.where == hostile::console_name)
    write_file(root + "/proc/consoles", "ttyS0" + forged.substr(0, 5) + "   -W- (EC p a)    4:70\n");
  if (c.where == hostile::by_id_name) {
    std::filesystem::create_symlink("../../ttyUSB0", root + "/dev/serial/by-id/usb-" + forged.substr(0, 12));
    device = dir / "ttyUSB7";
  }
  const outcome d = run_program(doctor, {"--root", root, "--listen", "200", device}, {.timeout_ms = 20000});
  const outcome j = run_program(doctor, {"--json", "--root", root, "--listen", "200", device}, {.timeout_ms = 20000});
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(d.exited(c.status)) << d.describe();
  for (const unsigned char b : d.out)
    ASSERT_TRUE((b >= 0x20 && b < 0x7f) || b == '\n') << "the byte " << int(b) << " in\n" << d.out;
  std::size_t summaries = 0;
  for (std::size_t at = d.out.find("\nsummary: "); at != std::string::npos; at = d.out.find("\nsummary: ", at + 1))
    ++summaries;
  EXPECT_EQ(summaries, 1u) << d.out;
  EXPECT_EQ(d.out.find("\nok          summary"), std::string::npos) << d.out;
  const std::string shown = c.where == hostile::holder || c.where == hostile::lock_file ? forged_shown
                            : c.where == hostile::device_name ? forged_shown.substr(0, forged_shown.size() - 15)
                            : c.where == hostile::console_name ? std::string("ttyS0\\x1b]0;o")
                                                                 : std::string("usb-\\x1b]0;owned\\x07");
  EXPECT_NE(d.out.find(shown), std::string::npos) << shown << " in\n" << d.out;
  // JSON carries the same text as JSON strings do, unescaped by the doctor.
  ASSERT_TRUE(j.exited(c.status)) << j.describe();
  if (c.where == hostile::holder) {
    EXPECT_NE(json::parse(j.out).dump().find("\\u001b]0;owned\\u0007"), std::string::npos) << j.out;
  }
}

INSTANTIATE_TEST_SUITE_P(names, doctor_hostile, testing::ValuesIn(hostile_cases),
                         [](const testing::TestParamInfo<hostile_case>& i) { return std::string(i.param.name); });

// A program that reads the line takes what the meter sends: a channel that
// got nothing, or part, names that program; none blames the meter's cable.
TEST(doctor_users, a_reader_of_the_line_is_named_by_each_channel_it_robbed) {
  temp_dir dir;
  make_root(dir / "root");
  meter m(dir);
  const pid_t cat = fork();
  if (cat == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl("/bin/cat", "cat", (dir / "meter-line").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const outcome d = run_program(doctor, {"--root", dir / "root", "--listen", "300", dir / "meter-line"}, {.timeout_ms = 20000});
  kill(cat, SIGKILL);
  waitpid(cat, nullptr, 0);
  ASSERT_TRUE(d.exited(7)) << d.describe();
  EXPECT_NE(d.out.find(verdict_line("problem", "users") + "another program uses the line (pid " + std::to_string(cat)),
            std::string::npos) << d.out;
  EXPECT_EQ(d.out.find("check that the meter is on"), std::string::npos) << d.out;
  for (const char* channel : {"pH", "mV", "temperature"}) {
    const auto at = d.out.find(verdict_line("problem", channel));
    if (at == std::string::npos) continue;  // it got its reply this time
    const std::string rest = d.out.substr(at, d.out.find("\n                        fix:", at) - at);
    EXPECT_NE(rest.find("another program holds the line open (pid " + std::to_string(cat)), std::string::npos) << rest;
  }
}

// Symbolic links: where a chain stops, and a loop called a loop.
TEST(doctor_path, links_that_lead_nowhere) {
  const struct {
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string says;
  } links[] = {
      {{{"a", "b"}, {"b", "c"}}, "a is a symbolic link to b, which leads to c, which does not exist"},
      {{{"a", "b"}, {"b", "a"}}, "a is a symbolic link that leads back to itself (b, which leads to a, and so on)"},
      {{{"a", "a"}}, "a is a symbolic link that leads back to itself (a, and so on)"},
  };
  for (const auto& c : links) {
    temp_dir dir;
    make_root(dir / "root");
    for (const auto& [name, target] : c.links) ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0);
    const outcome r = run_program(doctor, {"--root", dir / "root", "a"}, {.cwd = dir.path, .timeout_ms = 10000});
    EXPECT_TRUE(r.exited(3)) << r.describe();
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.says << " in\n" << r.out;
  }
}

// The console is never offered in place of a missing device, though --list
// shows it for what it is.
TEST(doctor_path, the_console_is_never_offered) {
  temp_dir dir;
  make_root(dir / "root", "188:0");  // the USB adapter is the console
  const outcome r = run_program(doctor, {"--root", dir / "root", dir / "ttyUSB1"}, {.timeout_ms = 10000});
  EXPECT_TRUE(r.exited(3)) << r.describe();
  EXPECT_EQ(r.out.find("ttyUSB0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no serial device exists on this machine now"), std::string::npos) << r.out;
  const outcome l = run_program(doctor, {"--list", "--root", dir / "root"}, {.timeout_ms = 10000});
  EXPECT_NE(l.out.find("/dev/ttyUSB0 (driver ftdi_sio, USB 0403:6001, serial number A50285BI, the system console"),
            std::string::npos) << l.out;
}

// A fix that names the device is a command the user may paste: the name
// reaches the shell as one word.
TEST(doctor_text, a_suggested_command_quotes_the_device) {
  temp_dir dir;
  make_root(dir / "root");
  meter m(dir);
  const std::string device = dir / "x;touch PWNED";
  ASSERT_EQ(symlink((dir / "meter-line").c_str(), device.c_str()), 0);
  ASSERT_TRUE(turn_on_flow_control(device));
  const outcome d = run_program(doctor, {"--root", dir / "root", "--channel", "0", device}, {.timeout_ms = 20000});
  EXPECT_TRUE(d.exited(8)) << d.describe();
  EXPECT_NE(d.out.find("fix: turn hardware flow control off: stty -F '" + device + "' -crtscts"), std::string::npos)
      << d.out;
}

}  // namespace
