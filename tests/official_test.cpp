// The shipped executables themselves, each with the simulated meter standing
// at its own device inside a private mount namespace. The namespace gets a
// fresh /dev of its own, so the machine's serial ports are never reachable.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

// Runs the driver with the meter's terminal at `device`; empty when
// namespaces are not permitted here.
const char* const namespace_script = R"(set -e
pts=$1 device=$2 stage=$3; shift 3
touch "$stage"
mount --bind "$pts" "$stage"
mount -t tmpfs acidline-dev /dev
touch "$device"
mount --bind "$stage" "$device"
exec "$@")";

bool namespaces_permitted(std::string* why) {
  const outcome probe = run_program("/usr/bin/unshare", {"--mount", "--propagation", "private",
                                                          "/bin/sh", "-c", "mount -t tmpfs x /mnt"});
  if (probe.exited(0)) return true;
  *why = "private mount namespaces are not permitted here (" + probe.describe() + ")";
  return false;
}

outcome run_official(const temp_dir& dir, const meter& m, const std::string& device,
                     const std::string& driver, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                  namespace_script, "sh", m.pts, device, dir / "stage", driver};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("/usr/bin/unshare", all, {.cwd = dir.path});
}

struct official_case {
  std::string driver;
  std::string device;
  std::string port;
};

class Official : public testing::TestWithParam<official_case> {
 protected:
  void SetUp() override {
    std::string why;
    if (!namespaces_permitted(&why)) GTEST_SKIP() << why;
  }
};

TEST_P(Official, ReadsTheMeterAtItsOwnDevice) {
  const official_case& c = GetParam();
  temp_dir dir;
  meter m(dir, {"--ph", "6.86"});
  const outcome r = run_official(dir, m, c.device, c.driver, {"ea", "0"});
  const outcome d = run_official(dir, m, c.device, c.driver, {"stdead", "2"});
  m.stop();
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "686\n");
  EXPECT_TRUE(d.exited(0)) << d.describe();
  EXPECT_EQ(d.out, "  25.00000\n");
  EXPECT_EQ(bytes(m.received()), bytes("?RD pH\r?RD t\r"));
}

TEST_P(Official, NamesItsDevice) {
  const official_case& c = GetParam();
  temp_dir dir;
  meter m(dir);
  const outcome t = run_official(dir, m, c.device, c.driver, {"titre"});
  const outcome d = run_official(dir, m, c.device, c.driver, {"stddetail"});
  EXPECT_EQ(bytes(t.out), bytes("PHM210 en " + c.device + "\n"));
  EXPECT_EQ(bytes(d.out), bytes("pilote ex\xe9" "cutable, pHm\xe8" "tre PHM210 en " + c.device + " (" +
                                c.port + "), L. Verchamp, 20-12-2005\n"));
  const outcome e = run_official(dir, m, c.device, c.driver, {"ea", "x"});
  EXPECT_TRUE(e.exited(1)) << e.describe();
  const std::string module = c.driver.substr(c.driver.rfind('/') + 1);
  EXPECT_EQ(e.err.rfind("Exception EConvertError dans le module " + module + " dans ", 0), 0u)
      << e.describe();
}

INSTANTIATE_TEST_SUITE_P(Table, Official,
                         testing::Values(official_case{acidline1, "/dev/ttyS0", "com1:"},
                                         official_case{acidline2, "/dev/ttyS1", "com2:"}));

}  // namespace
