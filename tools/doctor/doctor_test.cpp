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
    {"trailing_space", setup::meter, {"--reply", "RD: 7.01 pH\\r"}, 12,
     {"pH=problem", "mV=ok", "temperature=problem"},  // the temperature's field keeps "7." of 7.01
     "a trailing space at position 9",
     {"-77700\n", "-777.00000\n", "7\n", "   7.01000\n", "70\n", "   7.00000\n"}},
    {"cut_short", setup::meter, {"--mv", "-12345"}, 13, {"pH=ok", "mV=problem"},
     "is cut away, and the driver reads -123 instead of -12345",
     {"701\n", "   7.01000\n", "-123\n", "-123.00000\n", "250\n", "  25.00000\n"}},
    // 9E17 pH is beyond ea's 64-bit range: ea ends with a report, ead
    // answers; the temperature's field is "9E", an exponent without digits.
    {"ea_overflow", setup::meter, {"--reply", "RD: 9E17"}, 12, {"pH=ok", "mV=ok", "temperature=problem"},
     "the exponent has no digits",
     {"", "900000000000000000.00000\n", "1239023616\n", "900000000000000000.00000\n", "-7770\n", "-777.00000\n"}},
    {"missing", setup::none, {}, 3, {"path=problem"}, "does not exist", absent},
    {"regular_file", setup::regular_file, {}, 4, {"path=problem"}, "a regular file",
     {"686\n", "   6.86000\n", "7\n", "   6.86000\n", "60\n", "   6.00000\n"}},
    {"directory", setup::directory, {}, 4, {"path=problem"}, "a directory", absent},
    {"no_access", setup::no_access, {}, 6, {"access=problem"}, "sudo adduser nobody dialout", absent},
    {"held_open", setup::held_open, {}, 7, {"users=problem", "pH=ok"}, "held open by pid", healthy},
    {"flow_control", setup::flow_control, {}, 8, {"settings=problem", "pH=ok"}, "-crtscts", healthy},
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
      const int fd = open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
      termios t{};
      ASSERT_EQ(tcgetattr(fd, &t), 0);
      t.c_cflag |= CRTSCTS;
      ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
      close(fd);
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
      {"0123456RD: 6.860\r", 4, "driver      no meter is asked: the driver answers what the file holds\n"},
      {"", 4, "driver      the exchange cannot work: its reading is absent\n"},
      {nullptr, 4, "driver      the exchange cannot work: its reading is absent\n"},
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

}  // namespace
