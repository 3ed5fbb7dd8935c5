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

// Argument 0 as the host may set it, whatever the path executed: the module
// is what follows its last "/", taken as it is (its "%s" is no placeholder).
struct module_case {
  std::string argv0;
  std::string module;
};

class ModuleName : public testing::TestWithParam<module_case> {};

TEST_P(ModuleName, IsArgumentZeroAfterItsLastSlash) {
  const module_case& c = GetParam();
  temp_dir dir;
  const outcome r = run_program(test_driver, {"titre", "abc"}, {.cwd = dir.path, .argv0 = c.argv0});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EConvertError", quote(c.module), conversion);
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleName,
                         testing::Values(module_case{"", ""}, module_case{"x/", ""},
                                         module_case{"/", ""}, module_case{"/a/b/c", "c"},
                                         module_case{"a//b", "b"}, module_case{"phmetre", "phmetre"},
                                         module_case{"with%s", "with%s"},
                                         module_case{"../%s/%p%d", "%p%d"}));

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

// Around the cut. With this module the first line is 68 bytes, and the
// quotes, the conversion text and its ".\n" add 55 to the argument: an
// argument of 900 bytes makes a report of exactly 1023.
struct cut_case {
  std::size_t argument_length;
  std::size_t size;  // of what standard error receives
  std::string tail;  // its last bytes
};

class ReportCut : public testing::TestWithParam<cut_case> {};

TEST_P(ReportCut, KeepsTheFirst1023Bytes) {
  const cut_case& c = GetParam();
  temp_dir dir;
  const std::string argument(c.argument_length, 'x');
  const outcome r = run_program(test_driver, {"titre", argument}, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("^Exception EConvertError dans le module acidline-test dans "
                                                     "([0-9A-F]{8})\\.\n")))
      << r.describe();
  const std::string full = "Exception EConvertError dans le module acidline-test dans " + m[1].str() + ".\n'" +
                           argument + "' n'est pas une valeur en virgule flottante correcte.\n";
  EXPECT_EQ(r.err.size(), c.size);
  EXPECT_EQ(r.err, full.substr(0, 1023));
  ASSERT_GE(r.err.size(), c.tail.size());
  EXPECT_EQ(bytes(r.err.substr(r.err.size() - c.tail.size())), bytes(c.tail));
}

INSTANTIATE_TEST_SUITE_P(Table, ReportCut,
                         testing::Values(cut_case{899, 1022, "correcte.\n"},
                                         cut_case{900, 1023, "correcte.\n"},
                                         cut_case{901, 1023, "correcte."},   // only the line feed lost
                                         cut_case{902, 1023, "correcte"},
                                         cut_case{903, 1023, "correct"}));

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

TEST_P(FloatingPointError, ReportsThenExits1WhenSigfpeIsInheritedAsIgnored) {
  temp_dir dir;
  const outcome r = run_program(test_driver, GetParam().args, {.cwd = dir.path, .ignored = {SIGFPE}});
  EXPECT_TRUE(r.exited(1)) << r.describe();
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
  std::string text;          // of an invalid operation
  std::string output_error;  // EIO's, loaded at start-up, before any switch to en_US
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

TEST_P(ReportCharset, ConvertsTheStartUpOutputErrorText) {
  // Under C, with en_US among the test locales, the switch to en_US comes
  // after this text is loaded: it keeps its "?".
  const charset_case& c = GetParam();
  if (c.locale != "C" && !have_locale(c.locale)) GTEST_SKIP() << c.locale << " could not be built";
  temp_dir dir;
  const outcome r = run_program(test_driver, {"rsb"},
                                {.cwd = dir.path, .env = {"LOCPATH=" + locales, "LANG=" + c.locale},
                                 .out = stream::hung_up});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EInOutError", "acidline-test", c.output_error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportCharset,
    testing::Values(charset_case{"C", "Op?ration en virgule flottante incorrecte.", "Acc?s au fichier refus?."},
                    charset_case{"C.UTF-8", "Op\xc3\xa9ration en virgule flottante incorrecte.",
                                 "Acc\xc3\xa8s au fichier refus\xc3\xa9."},
                    charset_case{"fr_FR.UTF-8", "Op\xc3\xa9ration en virgule flottante incorrecte.",
                                 "Acc\xc3\xa8s au fichier refus\xc3\xa9."},
                    charset_case{"fr_FR.ISO-8859-1", "Op\xe9ration en virgule flottante incorrecte.",
                                 "Acc\xe8s au fichier refus\xe9."},
                    charset_case{"en_US", "Op\xe9ration en virgule flottante incorrecte.",
                                 "Acc\xe8s au fichier refus\xe9."}));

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

// The answer line that cannot be written: status 1 and the text of the
// write's error number.
struct output_case {
  const char* name;
  const char* keyword;
  stream out;
  bool ignore_sigpipe;
  const char* text;
};

void PrintTo(const output_case& c, std::ostream* os) { *os << c.name; }

class OutputError : public testing::TestWithParam<output_case> {};

TEST_P(OutputError, ReportsTheWritesErrorNumber) {
  const output_case& c = GetParam();
  temp_dir dir;
  const outcome r =
      run_program(test_driver, {c.keyword}, {.cwd = dir.path, .out = c.out, .ignore_sigpipe = c.ignore_sigpipe});
  EXPECT_TRUE(r.exited(1)) << r.describe();
  expect_report(r, "EInOutError", "acidline-test", c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputError,
    testing::Values(output_case{"FullDisk", "rsb", stream::full, false, "Erreur E/S 28."},
                    // EIO is one of the numbers with a text of their own,
                    // loaded at start-up.
                    output_case{"HungUpTerminal", "rsb", stream::hung_up, false, "Acc?s au fichier refus?."},
                    output_case{"ClosedStandardOutput", "titre", stream::closed, false, "Erreur E/S 9."},
                    output_case{"BrokenPipeWithSigpipeIgnored", "rsa", stream::broken_pipe, true,
                                "Erreur E/S 32."}),
    [](const testing::TestParamInfo<output_case>& i) { return std::string(i.param.name); });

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

// Each text leaves in one write. Through packet-mode pipes every write of
// the program is a packet of its own and one read takes one packet, so a
// text written in pieces would come as several.
struct one_write_case {
  const char* name;
  const std::string* program;
  std::vector<std::string> args;
  stream out;          // packets, or where an answer cannot go
  std::string answer;  // the one packet on standard output, or none
  std::string report;  // a pattern for the one packet on standard error, or none
};

std::string driver_report(const std::string& kind, const std::string& second_line) {
  return header(kind, "acidline-test") + quote(second_line) + "\n";
}

const one_write_case one_write_cases[] = {
    {"Conversion", &test_driver, {"titre", "abc"}, stream::packets, "",
     driver_report("EConvertError", conversion)},
    {"CutConversion", &test_driver, {"titre", std::string(1100, 'x')}, stream::packets, "",
     header("EConvertError", "acidline-test") + "'x{954}"},  // 1023 bytes
    {"Overflow", &test_driver, {"ea", "1e400"}, stream::packets, "",
     driver_report("EOverflow", "D?bordement en virgule flottante.")},
    {"InvalidOp", &test_driver, {"nsa", "1e30"}, stream::packets, "",
     driver_report("EInvalidOp", "Op?ration en virgule flottante incorrecte.")},
    {"FullDisk", &test_driver, {"rsb"}, stream::full, "", driver_report("EInOutError", "Erreur E/S 28.")},
    {"HungUp", &test_driver, {"rsb"}, stream::hung_up, "",
     driver_report("EInOutError", "Acc?s au fichier refus?.")},
    {"AccessViolation", &fault_program, {"segv"}, stream::packets, "",
     "Exception EAccessViolation dans le module fault_program dans [0-9A-F]{8}\\.\n"
     "Violation d'acc.s . l'adresse [0-9A-F]{8}, acc.s . l'adresse 00000010 en cours\\.\n"},
    {"Integer", &test_driver, {"rsa"}, stream::packets, "-777\n", ""},
    {"Decimal", &test_driver, {"rsad"}, stream::packets, "-777.00000\n", ""},
    {"Detail", &test_driver, {"detail"}, stream::packets,
     "pilote ex\xe9""cutable, pHm\xe8tre PHM210 en meter-line, L. Verchamp, 20-12-2005\n", ""},
};

class OneWrite : public testing::TestWithParam<one_write_case> {};

TEST_P(OneWrite, EachTextIsOnePacket) {
  const one_write_case& c = GetParam();
  temp_dir dir;
  const outcome r = run_program(*c.program, c.args, {.cwd = dir.path, .out = c.out, .err = stream::packets});
  const std::vector<std::string> answer = c.answer.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.answer};
  if (c.out == stream::packets) {
    EXPECT_EQ(r.out_packets, answer) << r.describe();
  }
  if (c.report.empty()) {
    EXPECT_TRUE(r.err_packets.empty()) << r.describe();
    return;
  }
  ASSERT_EQ(r.err_packets.size(), 1u) << r.describe();
  EXPECT_TRUE(std::regex_match(r.err_packets[0], std::regex(c.report))) << bytes(r.err_packets[0]);
}

INSTANTIATE_TEST_SUITE_P(Table, OneWrite, testing::ValuesIn(one_write_cases),
                         [](const testing::TestParamInfo<one_write_case>& p) { return std::string(p.param.name); });

}  // namespace
