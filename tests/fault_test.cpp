// Reports of the faults that only a broken program reaches, through a
// test-only program that shares the driver's start-up and report.
#include <csignal>
#include <gtest/gtest.h>
#include <regex>

#include "tests/harness.h"

namespace {

// A row gives the fault_program argument, the signal the run must die by, and the report: kind
// goes into its first line, text is the whole of its second. Both are pasted into a regular
// expression, so special characters in them need escaping.
struct fault_case {
  std::string fault;
  int signal_number;
  std::string kind;
  std::string text;  // a pattern, under the C locale
};

// Eight digits are the padded minimum, as in 00000010 for address 0x10; sixteen are the full width
// of a 64-bit address.
const std::string address = "[0-9A-F]{8,16}";

// The signal alone does not settle the kind: "segv", "stack" and "privileged" all arrive as
// SIGSEGV, and four rows arrive as SIGFPE. Only "segv" pins the accessed address, because
// fault_program writes to the fixed 0x10; the page behind "bus" lies wherever the kernel maps it.
const fault_case faults[] = {
    {"segv", SIGSEGV, "EAccessViolation",
     "Violation d'acc\\?s \\? l'adresse " + address + ", acc\\?s \\? l'adresse 00000010 en cours\\."},
    {"bus", SIGBUS, "EAccessViolation",
     "Violation d'acc\\?s \\? l'adresse " + address + ", acc\\?s \\? l'adresse " + address + " en cours\\."},
    {"stack", SIGSEGV, "EStackOverflow", "D\\?bordement de pile\\."},
    {"ill", SIGILL, "EPrivilege", "Instruction privil\\?gi\\?e\\."},
    {"privileged", SIGSEGV, "EPrivilege", "Instruction privil\\?gi\\?e\\."},
    {"intdiv", SIGFPE, "EDivByZero", "Division par z\\?ro\\."},
    {"zerodiv", SIGFPE, "EZeroDivide", "Division par z\\?ro en virgule flottante\\."},
    {"overflow", SIGFPE, "EOverflow", "D\\?bordement en virgule flottante\\."},
    {"invalid", SIGFPE, "EInvalidOp", "Op\\?ration en virgule flottante incorrecte\\."},
};

class Fault : public testing::TestWithParam<fault_case> {};

TEST_P(Fault, ReportsThenDiesByTheSameSignal) {
  const fault_case& c = GetParam();
  const outcome r = run_program(fault_program, {c.fault}, {.env = {"LANG=C"}});
  EXPECT_TRUE(r.killed_by(c.signal_number)) << r.describe();
  EXPECT_EQ(r.out, "");
  // regex_match must consume all of standard error, so extra output before or after the two lines
  // fails the test.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("Exception " + c.kind + " dans le module fault_program dans [0-9A-F]{8}\\.\n" +
                        c.text + "\n")))
      << r.describe();
}

TEST_P(Fault, ReportsThenExits1WhenTheSignalIsInheritedAsIgnored) {
  // The handler still reports; the signal it sends itself afterwards finds
  // the inherited disposition back and does nothing.
  const fault_case& c = GetParam();
  // run_program sets SIG_IGN in the child before execve, and an ignored signal stays ignored
  // across execve, which is how the program inherits it.
  const outcome r = run_program(fault_program, {c.fault}, {.env = {"LANG=C"}, .ignored = {c.signal_number}});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("Exception " + c.kind + " dans le module fault_program dans [0-9A-F]{8}\\.\n" +
                        c.text + "\n")))
      << r.describe();
}

// Without a name generator the cases are numbered by their place in faults: "segv" is 0, and a row
// inserted ahead of others renumbers them.
INSTANTIATE_TEST_SUITE_P(Table, Fault, testing::ValuesIn(faults));

TEST(Fault, CodeInNoLoadedFileHasAnUnknownModule) {
  // The address is then the instruction's own, here 0.
  const outcome r = run_program(fault_program, {"nowhere"}, {.env = {"LANG=C"}});
  EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
  EXPECT_TRUE(std::regex_match(r.err, std::regex("Exception EAccessViolation dans le module <unknown> dans 00000000\\.\n"
                                                 "Violation d'acc\\?s \\? l'adresse 00000000, acc\\?s \\? "
                                                 "l'adresse 00000000 en cours\\.\n")))
      << r.describe();
}

TEST(Fault, AccessViolationNamesTheInstructionOfTheFirstLine) {
  const outcome r = run_program(fault_program, {"segv"}, {.env = {"LANG=C"}});
  std::smatch m;
  // The text names two addresses; the comma right after the digits picks the first, since the
  // second is followed by " en cours".
  ASSERT_TRUE(std::regex_match(r.err, m, std::regex("Exception EAccessViolation dans le module fault_program dans "
                                                    "([0-9A-F]{8})\\.\n.* l'adresse ([0-9A-F]+), .*\n")))
      << r.describe();
  EXPECT_EQ(m[1], m[2]);
}

TEST(Fault, PlainAsciiSwitchesLateTextsToEnUs) {
  // Under plain ASCII the start-up texts keep "?", while the texts loaded
  // after the switch to en_US (ISO-8859-1) keep their accents.
  if (!have_locale("en_US")) GTEST_SKIP() << "en_US could not be built";
  const outcome r = run_program(fault_program, {"segv"}, {.env = {"LOCPATH=" + locales, "LANG=C"}});
  EXPECT_TRUE(r.killed_by(SIGSEGV)) << r.describe();
  EXPECT_NE(r.err.find("Violation d'acc\xe8s \xe0 l'adresse "), std::string::npos) << r.describe();
  const outcome early = run_program(fault_program, {"stack"}, {.env = {"LOCPATH=" + locales, "LANG=C"}});
  EXPECT_NE(early.err.find("D?bordement de pile."), std::string::npos) << early.describe();
}

TEST(Fault, UnderUtf8TheAccentsAreKept) {
  if (!have_locale("C.UTF-8")) GTEST_SKIP() << "C.UTF-8 could not be built";
  const outcome r = run_program(fault_program, {"segv"}, {.env = {"LOCPATH=" + locales, "LANG=C.UTF-8"}});
  // In UTF-8 the two accented letters take two bytes each, C3 A8 and C3 A0, against the single E8
  // and E0 of ISO-8859-1.
  EXPECT_NE(r.err.find("Violation d'acc\xc3\xa8s \xc3\xa0 l'adresse "), std::string::npos) << r.describe();
}

// The program sits in pause(); the 50 ms normally let start-up finish first, so the signal meets
// the dispositions that start-up leaves.
TEST(Fault, OtherSignalsKeepTheirInheritedDisposition) {
  // SIGTERM is not handled: no report, death by SIGTERM.
  const outcome r = run_program(fault_program, {"wait"}, {.signal = SIGTERM, .signal_after_ms = 50});
  EXPECT_TRUE(r.killed_by(SIGTERM)) << r.describe();
  EXPECT_EQ(r.err, "");
}

}  // namespace
