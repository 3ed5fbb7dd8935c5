// The error report and the status or signal that ends a run, as a host sees
// them through the real executable.
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

#include "tests/harness.h"

namespace {

using namespace std::string_literals;

// The report's first line, with the code address left open.
std::string header(const std::string& kind, const std::string& module) {
  return "Exception " + kind + " dans le module " + module + " dans [0-9A-F]{8}\\.\n";
}

std::string quote(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

void expect_report(const outcome& r, const std::string& kind, const std::string& module,
                   const std::string& second_line) {
  EXPECT_EQ(r.out, "") << r.describe();
  EXPECT_TRUE(std::regex_match(r.err, std::regex(header(kind, module) + quote(second_line) + "\n")))
      << r.describe();
}

const std::string conversion = "'abc' n'est pas une valeur en virgule flottante correcte.";

TEST(ConversionError, NamesTheModuleAfterItsLastSlash) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"ea", "abc"}, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EConvertError", "acidline-test", conversion);
}

TEST(ConversionError, NamesASymlinkByItsOwnName) {
  temp_dir dir;
  ASSERT_EQ(symlink(test_driver.c_str(), (dir / "acidline2").c_str()), 0);
  const outcome r = run_program(dir / "acidline2", {"ea", "abc"}, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EConvertError", "acidline2", conversion);
}

TEST(ConversionError, NamesABareNameFoundOnThePath) {
  temp_dir dir;
  ASSERT_EQ(symlink(test_driver.c_str(), (dir / "phmetre").c_str()), 0);
  // What a shell does for "phmetre ea abc" with dir on PATH.
  const outcome r = run_program("/bin/sh", {"-c", "phmetre ea abc"},
                                {.cwd = dir.path, .env = {"PATH=" + dir.path + ":/usr/bin:/bin"}});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EConvertError", "phmetre", conversion);
}

TEST(ConversionError, QuotesTheArgumentAsRawBytes) {
  temp_dir dir;
  const std::string odd = "\xe9t\xc3\xa9 %s %p %d";
  const outcome r = run_program(test_driver, {"titre", "1", odd},
                                {.cwd = dir.path, .env = {"LC_ALL=C"}});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EConvertError", "acidline-test",
                "'" + odd + "' n'est pas une valeur en virgule flottante correcte.");
}

TEST(ConversionError, ALongReportIsCutAt1023Bytes) {
  temp_dir dir;
  const std::string argument(1100, 'x');
  const outcome r = run_program(test_driver, {"ea", argument}, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.err.size(), 1023u);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("^" + header("EConvertError", "acidline-test") + "'xxx")));
  EXPECT_EQ(r.err.back(), 'x');  // no final "." nor line feed
}

// Floating-point errors: the report, then death by SIGFPE.
struct fp_case {
  std::vector<std::string> args;
  std::string kind;
  std::string text_c;  // under the C locale
};

const fp_case fp_cases[] = {
    {{"ea", "1e30"}, "EInvalidOp", "Op?ration en virgule flottante incorrecte."},
    {{"nsa", "1e30"}, "EInvalidOp", "Op?ration en virgule flottante incorrecte."},
    {{"stdsad", "-1e19"}, "EInvalidOp", "Op?ration en virgule flottante incorrecte."},
    {{"sa", "0", "9.3e18"}, "EInvalidOp", "Op?ration en virgule flottante incorrecte."},
    {{"ea", "1e400"}, "EOverflow", "D?bordement en virgule flottante."},
    {{"titre", "0", "-1e400"}, "EOverflow", "D?bordement en virgule flottante."},
    {{"nothing", "1e308", "1e309"}, "EOverflow", "D?bordement en virgule flottante."},
};

class FloatingPointError : public testing::TestWithParam<fp_case> {};

TEST_P(FloatingPointError, ReportsThenDiesBySigfpe) {
  temp_dir dir;
  const outcome r = run_program(test_driver, GetParam().args, {.cwd = dir.path});
  EXPECT_TRUE(r.killed_by(SIGFPE)) << r.describe();
  expect_report(r, GetParam().kind, "acidline-test", GetParam().text_c);
}

INSTANTIATE_TEST_SUITE_P(Table, FloatingPointError, testing::ValuesIn(fp_cases));

TEST(FloatingPointError, ChannelNeverRoundedForTitre) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"titre", "1e30", "1e30"}, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "PHM210 en meter-line\n");
}

TEST(FloatingPointError, InheritedIgnoredSigfpeEndsWithStatus1) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"ea", "1e30"}, {.cwd = dir.path, .ignored = {SIGFPE}});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EInvalidOp", "acidline-test", "Op?ration en virgule flottante incorrecte.");
}

TEST(FloatingPointError, ReadingBeyondTheIntegerRange) {
  // A well-formed 9e99 mV cannot be answered as an integer.
  temp_dir dir;
  meter m(dir, {"--reply", "RD: 9e99"});
  const outcome r = run_program(test_driver, {"ea", "1"}, {.cwd = dir.path});
  EXPECT_TRUE(r.killed_by(SIGFPE)) << r.describe();
  expect_report(r, "EInvalidOp", "acidline-test", "Op?ration en virgule flottante incorrecte.");
  const outcome d = run_program(test_driver, {"ead", "1"}, {.cwd = dir.path});
  EXPECT_TRUE(d.exited(0)) << d.describe();
  EXPECT_EQ(d.out, " 9.0E+0099\n");
}

// The report follows the locale's character set.
struct charset_case {
  std::string locale;
  std::string text;
};

class ReportCharset : public testing::TestWithParam<charset_case> {};

TEST_P(ReportCharset, ConvertsTheTexts) {
  const charset_case& c = GetParam();
  if (c.locale != "C" && !have_locale(c.locale)) GTEST_SKIP() << c.locale << " could not be built";
  temp_dir dir;
  const outcome r = run_program(test_driver, {"ea", "1e30"},
                                {.cwd = dir.path, .env = {"LOCPATH=" + locales, "LANG=" + c.locale}});
  EXPECT_TRUE(r.killed_by(SIGFPE)) << r.describe();
  expect_report(r, "EInvalidOp", "acidline-test", c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportCharset,
    testing::Values(charset_case{"C", "Op?ration en virgule flottante incorrecte."},
                    charset_case{"C.UTF-8", "Op\xc3\xa9ration en virgule flottante incorrecte."},
                    charset_case{"fr_FR.UTF-8", "Op\xc3\xa9ration en virgule flottante incorrecte."},
                    charset_case{"fr_FR.ISO-8859-1", "Op\xe9ration en virgule flottante incorrecte."}));

// Signals during the meter's 80 ms wait.
struct interrupt_case {
  int signal_number;
  std::string kind;
  std::string text;
};

class Interrupt : public testing::TestWithParam<interrupt_case> {};

TEST_P(Interrupt, DuringTheWaitReportsThenDiesByTheSignal) {
  const interrupt_case& c = GetParam();
  temp_dir dir;
  meter m(dir, {"--fault", "silent"});
  const outcome r = run_program(test_driver, {"ea", "0"},
                                {.cwd = dir.path, .signal = c.signal_number, .signal_after_ms = 40});
  EXPECT_TRUE(r.killed_by(c.signal_number)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("Exception " + c.kind +
                                                 " dans le module (acidline-test|<unknown>) dans "
                                                 "[0-9A-F]{8}\\.\n" + quote(c.text) + "\n")))
      << r.describe();
}

TEST_P(Interrupt, InheritedAsIgnoredEndsWithStatus1) {
  const interrupt_case& c = GetParam();
  temp_dir dir;
  meter m(dir, {"--fault", "silent"});
  const outcome r = run_program(test_driver, {"ea", "0"},
                                {.cwd = dir.path, .ignored = {c.signal_number},
                                 .signal = c.signal_number, .signal_after_ms = 40});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_NE(r.err.find(c.kind), std::string::npos) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(Table, Interrupt,
                         testing::Values(interrupt_case{SIGINT, "EControlC", "Frappe de Contr?le-C."},
                                         interrupt_case{SIGQUIT, "EQuit", "Frappes de la touche de sortie."}));

// The answer line that cannot be written.
TEST(OutputError, FullDisk) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"rsb"}, {.cwd = dir.path, .out = stream::full});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EInOutError", "acidline-test", "Erreur E/S 28.");
}

TEST(OutputError, HungUpTerminalHasAFixedText) {
  // EIO is one of the numbers with a text of their own, loaded at start-up.
  temp_dir dir;
  const outcome r = run_program(test_driver, {"rsb"}, {.cwd = dir.path, .out = stream::hung_up});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EInOutError", "acidline-test", "Acc?s au fichier refus?.");
}

TEST(OutputError, ClosedStandardOutput) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"titre"}, {.cwd = dir.path, .out = stream::closed});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EInOutError", "acidline-test", "Erreur E/S 9.");
}

TEST(OutputError, BrokenPipeWithSigpipeIgnored) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"rsa"},
                                {.cwd = dir.path, .out = stream::broken_pipe, .ignore_sigpipe = true});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EInOutError", "acidline-test", "Erreur E/S 32.");
}

TEST(OutputError, BrokenPipeWithSigpipeAtItsDefaultIsSilent) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"rsa"}, {.cwd = dir.path, .out = stream::broken_pipe});
  EXPECT_TRUE(r.killed_by(SIGPIPE)) << r.describe();
  EXPECT_EQ(r.err, "");
}

TEST(OutputError, ClosedStandardErrorStillEndsWithTheStatus) {
  temp_dir dir;
  const outcome r = run_program(test_driver, {"ea", "abc"}, {.cwd = dir.path, .err = stream::closed});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
}

}  // namespace
