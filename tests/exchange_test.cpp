// Meter exchanges through the real executable and the simulated meter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "tests/harness.h"

namespace {

using namespace std::string_literals;

struct exchange_case {
  std::vector<std::string> meter_options;
  std::vector<std::string> args;
  std::string out;
  std::string query;  // bytes that must reach the meter
};

const std::string ph = "?RD pH\r", mv = "?RD mV\r", temperature = "?RD t\r";

const exchange_case exchanges[] = {
    // The simulated meter's default readings: pH 7.01, 12.5 mV, 25 degrees C.
    {{}, {"ea", "0"}, "701\n", ph},
    {{}, {"ea", "1"}, "12\n", mv},  // 12.5: ties to even
    {{}, {"ea", "2"}, "250\n", temperature},
    {{}, {"ead", "0"}, "   7.01000\n", ph},
    {{}, {"ead", "1"}, "  12.50000\n", mv},
    {{}, {"ead", "2"}, "  25.00000\n", temperature},
    {{}, {"stdea", "0"}, "701\n", ph},
    {{}, {"stdead", "1"}, "  12.50000\n", mv},
    {{}, {"ea", "4294967296"}, "701\n", ph},  // 2^32: channel 0
    // The product is rounded from the exact value: 7.015 is stored just
    // below, so 701 and not 702.
    {{"--ph", "7.015"}, {"ea", "0"}, "701\n", ph},
    {{"--ph", "7.015"}, {"ead", "0"}, "   7.01500\n", ph},
    {{"--mv", "13.5"}, {"ea", "1"}, "14\n", mv},
    {{"--mv", "-123"}, {"ea", "1"}, "-123\n", mv},
    {{"--temp", "-5"}, {"ea", "2"}, "-50\n", temperature},
    // Rounding to the nearest integer, ties to even, from the exact product.
    {{"--ph", "0.005"}, {"ea", "0"}, "1\n", ph},  // stored just above 0.005
    {{"--mv", "-12.5"}, {"ea", "1"}, "-12\n", mv},
    {{"--mv", "-0.5"}, {"ea", "1"}, "0\n", mv},
    {{"--reply", "RD: 2."}, {"ea", "2"}, "20\n", temperature},
    // Only the low 32 bits of the integer are answered.
    {{"--reply", "RD: 9E16"}, {"ea", "0"}, "-494665728\n", ph},
    // A reply within the wait counts.
    {{"--delay", "60"}, {"ea", "0"}, "701\n", ph},
    // A channel's field reads as the double nearest to it.
    {{"--reply", "RD: 83E25"}, {"ead", "0"}, "829999999999999931000000000.00000\n", ph},
    // The field sits at a fixed place in whatever the meter sends.
    {{"--reply", "xxxx 6.86yyy"}, {"ead", "0"}, "   6.86000\n", ph},  // 12 bytes: 5 to 9
    {{"--reply", "RD: 12.5"}, {"ea", "1"}, "12\n", mv},               // exactly 8 bytes
    {{"--reply", "RD: 7"}, {"ea", "2"}, "70\n", temperature},         // 5 bytes: one
    {{"--reply", "RD: 7"}, {"ead", "0"}, "   7.00000\n", ph},         // a short field
    {{"--reply", "RD: "}, {"ead", "0"}, "-777.00000\n", ph},          // 4 bytes: no field
    {{"--reply", "RD: "}, {"ea", "0"}, "-77700\n", ph},
    {{"--reply", "RD:"}, {"ea", "2"}, "-7770\n", temperature},
    {{"--reply", "RD: 7\\0.01 pH\\r"}, {"ead", "0"}, "   7.00000\n", ph},  // stops at NUL
    {{"--reply", "RD: \\0\\0\\0\\0\\0"}, {"ead", "0"}, "-777.00000\n", ph},
    {{"--reply", "RD: 7.0  pH\\r"}, {"ead", "0"}, "-777.00000\n", ph},  // spaces after
    {{"--reply", "RD: abcde"}, {"ead", "1"}, "-777.00000\n", mv},
    {{"--reply", "RD: 1.2.3"}, {"ead", "0"}, "-777.00000\n", ph},
    {{"--reply", "RD:    -. pH"}, {"ead", "0"}, "  -0.00000\n", ph},
    // A value past the double range is a malformed reading, not an error.
    {{"--reply", "RD: 9e999 pH\\r"}, {"ead", "0"}, "-777.00000\n", ph},
    {{"--reply", "RD: 9e999 pH\\r"}, {"ea", "0"}, "-77700\n", ph},
    // A meter that does not answer within the wait.
    {{"--fault", "silent"}, {"ead", "0"}, "-777.00000\n", ph},
    {{"--fault", "silent"}, {"ea", "0"}, "-77700\n", ph},
    {{"--fault", "silent"}, {"ea", "1"}, "-777\n", mv},
    {{"--fault", "silent"}, {"ea", "2"}, "-7770\n", temperature},
    {{"--fault", "late"}, {"ea", "0"}, "-77700\n", ph},
    {{"--fault", "short", "--short-len", "4"}, {"ea", "0"}, "-77700\n", ph},
    // No query on channels outside the table: the whole reply is whatever
    // is on the line.
    {{"--pending", "1.5"}, {"ead", "7"}, "   1.50000\n", ""},
    {{"--pending", "42"}, {"ead"}, "  42.00000\n", ""},  // channel 11
    {{"--pending", "1e999"}, {"ead", "7"}, "-777.00000\n", ""},
    {{"--pending", "1e6000"}, {"ead", "-3"}, "-777.00000\n", ""},
    {{"--pending", "1e300"}, {"ead", "7"}, " 1.0E+0300\n", ""},
    {{"--pending", " 7.01\\r\\n"}, {"ead", "7"}, "-777.00000\n", ""},
    {{}, {"stdead"}, "-777.00000\n", ""},
};

class Exchange : public testing::TestWithParam<exchange_case> {};

TEST_P(Exchange, AnswersFromTheMetersReply) {
  const exchange_case& c = GetParam();
  temp_dir dir;
  meter m(dir, c.meter_options);
  const outcome r = run_program(test_driver, c.args, {.cwd = dir.path});
  m.stop();
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(bytes(r.out), bytes(c.out));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bytes(m.received()), bytes(c.query));
}

INSTANTIATE_TEST_SUITE_P(Table, Exchange, testing::ValuesIn(exchanges));

termios line_settings(const meter& m) {
  termios t{};
  const int fd = open(m.pts.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0) << m.pts;
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  close(fd);
  return t;
}

void expect_same(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
  EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

TEST(LineSettings, ExchangeLeavesRaw9600AndKeepsTheRest) {
  temp_dir dir;
  meter m(dir);
  const termios before = line_settings(m);
  ASSERT_NE(cfgetospeed(&before), B9600) << "the simulated meter must start at another speed";
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "the simulated meter must start in canonical mode";
  const outcome r = run_program(test_driver, {"ead", "0"}, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(0)) << r.describe();
  termios expected = before;
  cfmakeraw(&expected);
  cfsetospeed(&expected, B9600);
  cfsetispeed(&expected, B9600);
  expect_same(line_settings(m), expected);
}

class ChannelOutsideTable : public testing::TestWithParam<const char*> {};

TEST_P(ChannelOutsideTable, EaNeverOpensTheDevice) {
  temp_dir dir;
  meter m(dir);
  const termios before = line_settings(m);
  const outcome r = run_program(test_driver, {"ea", GetParam()}, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "-777\n");
  // Opening would have set raw mode at 9600 baud.
  expect_same(line_settings(m), before);
  m.stop();
  EXPECT_EQ(bytes(m.received()), bytes(""));
}

INSTANTIATE_TEST_SUITE_P(Table, ChannelOutsideTable, testing::Values("3", "-1", "11", "2147483648"));

}  // namespace
