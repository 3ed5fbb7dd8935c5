// The vocabulary that needs no meter, through the real executable.
#include <csignal>
#include <gtest/gtest.h>
#include <regex>

#include "tests/harness.h"

namespace {

struct answer_case {
  std::vector<std::string> args;
  std::string out;
};

const std::string title = "PHM210 en meter-line";
const std::string detail_text =
    "pilote ex\xe9" "cutable, pHm\xe8" "tre PHM210 en meter-line, L. Verchamp, 20-12-2005";

// The two-line report as a pattern, the code address left open; under the C
// locale the accented letters of the fixed texts show as "?".
std::string report_pattern(const std::string& kind, const std::string& second_line) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return "Exception " + kind + " dans le module acidline-test dans [0-9A-F]{8}\\.\n" +
         std::regex_replace(second_line, special, R"(\$&)") + "\n";
}

const std::string invalid_op =
    report_pattern("EInvalidOp", "Op?ration en virgule flottante incorrecte.");
const std::string overflow = report_pattern("EOverflow", "D?bordement en virgule flottante.");

std::string conversion_error(const std::string& argument) {
  return report_pattern("EConvertError",
                        "'" + argument + "' n'est pas une valeur en virgule flottante correcte.");
}

void expect_invalid_op(const outcome& r) {
  EXPECT_TRUE(r.killed_by(SIGFPE)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(r.err, std::regex(invalid_op))) << r.describe();
}

// The plain keywords; each std twin must answer the same.
const answer_case plain_answers[] = {
    {{"ea", "3"}, "-777\n"},
    {{"ea", "-1"}, "-777\n"},
    {{"ea"}, "-777\n"},  // channel 11 by default
    {{"nea", "0"}, "pH*100\n"},
    {{"nea", "1"}, "mV\n"},
    {{"nea", "2"}, "T\xb0" "C *10\n"},
    {{"nea", "3"}, "\n"},
    {{"nea", "-1"}, "\n"},
    {{"nead", "0"}, "pH\n"},
    {{"nead", "1"}, "mV\n"},
    {{"nead", "2"}, "T\xb0" "C\n"},
    {{"nead"}, "\n"},
    {{"nead", "4294967298"}, "T\xb0" "C\n"},  // 2^32 + 2: the low 32 bits are 2
    {{"nea", "1.5"}, "T\xb0" "C *10\n"},       // ties to even: 2
    {{"nea", "2.5"}, "T\xb0" "C *10\n"},
    {{"nea", "0.5"}, "pH*100\n"},
    {{"nea", "-0.5"}, "pH*100\n"},
    {{"sa", "0", "5"}, "-777\n"},
    {{"sa", "1", "-3e9"}, "-777\n"},
    {{"nsa", "0"}, "\n"},
    {{"rsa", "0"}, "-777\n"},
    {{"sad", "1", "2.5"}, "-777.00000\n"},
    {{"sad", "0", "-1e300"}, "-777.00000\n"},
    {{"nsad", "0"}, "\n"},
    {{"rsad", "0"}, "-777.00000\n"},
    {{"eb", "0"}, "-777\n"},
    {{"neb", "0"}, "\n"},
    {{"sb", "0", "1"}, "-777\n"},
    {{"nsb", "0"}, "\n"},
    {{"rsb", "0"}, "0\n"},
    {{"rsb"}, "0\n"},
    {{"titre"}, title + "\n"},
    {{"titre", "1", "2", "not read"}, title + "\n"},  // arguments after the third are ignored
    {{"detail"}, detail_text + "\n"},
};

class Vocabulary : public testing::TestWithParam<answer_case> {
 protected:
  temp_dir dir;  // holds no meter-line: nothing here may touch a device
};

TEST_P(Vocabulary, AnswersOneLine) {
  const answer_case& c = GetParam();
  const outcome r = run_program(test_driver, c.args, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(bytes(r.out), bytes(c.out));
  EXPECT_EQ(r.err, "");
}

TEST_P(Vocabulary, StdTwinAnswersTheSame) {
  answer_case c = GetParam();
  c.args[0] = "std" + c.args[0];
  const outcome r = run_program(test_driver, c.args, {.cwd = dir.path});
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(bytes(r.out), bytes(c.out)) << c.args[0];
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, Vocabulary, testing::ValuesIn(plain_answers));

// Keywords that match no row write nothing and end well.
class UnknownKeyword : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnknownKeyword, WritesNothing) {
  temp_dir dir;
  const outcome r = run_program(test_driver, GetParam(), {.cwd = dir.path});
  EXPECT_TRUE(r.exited(0)) << r.describe();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, UnknownKeyword,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{""},
                                         std::vector<std::string>{"EA", "0"},
                                         std::vector<std::string>{"ea ", "0"},
                                         std::vector<std::string>{" ea"},
                                         std::vector<std::string>{"e"},
                                         std::vector<std::string>{"std"},
                                         std::vector<std::string>{"stdstdea"},
                                         std::vector<std::string>{"Titre"},
                                         // no row, so nothing is rounded
                                         std::vector<std::string>{"foo", "1e30"}));

TEST(Vocabulary, NumbersFollowTheLocalesSeparator) {
  if (!have_locale("fr_FR.UTF-8")) GTEST_SKIP() << "fr_FR.UTF-8 could not be built";
  temp_dir dir;
  const run_options french{.cwd = dir.path, .env = {"LOCPATH=" + locales, "LC_ALL=fr_FR.UTF-8"}};
  const outcome comma = run_program(test_driver, {"nea", "1,5"}, french);
  EXPECT_TRUE(comma.exited(0)) << comma.describe();
  EXPECT_EQ(bytes(comma.out), bytes("T\xb0" "C *10\n"));
  // The decimal answer keeps its point.
  const outcome point = run_program(test_driver, {"rsad", "0,4"}, french);
  EXPECT_EQ(point.out, "-777.00000\n");
  const outcome wrong = run_program(test_driver, {"nea", "1.5"}, french);
  EXPECT_TRUE(wrong.exited(1)) << wrong.describe();
  EXPECT_EQ(wrong.out, "");
  EXPECT_NE(wrong.err.find("'1.5' n'est pas une valeur en virgule flottante correcte."),
            std::string::npos)
      << wrong.describe();
}

// Which numbers each keyword rounds to a 64-bit integer: the first into the
// channel, the second into the integer value. A number that rounds outside
// the 64-bit range shows it: the invalid-operation error where it is
// rounded, the usual answer where it is not. The decimal value of sad is the
// second number itself and is never rounded.
struct wiring_case {
  std::string keyword;
  bool rounds_channel;
  bool rounds_value;
  std::string answer;  // for channel 3 and any second number
};

const wiring_case wiring[] = {
    {"ea", true, false, "-777\n"},          {"nea", true, false, "\n"},
    {"ead", true, false, "-777.00000\n"},   {"nead", true, false, "\n"},
    {"sa", true, true, "-777\n"},           {"nsa", true, false, "\n"},
    {"rsa", true, false, "-777\n"},         {"sad", true, false, "-777.00000\n"},
    {"nsad", true, false, "\n"},            {"rsad", true, false, "-777.00000\n"},
    {"eb", true, false, "-777\n"},          {"neb", true, false, "\n"},
    {"sb", true, true, "-777\n"},           {"nsb", true, false, "\n"},
    {"rsb", true, false, "0\n"},            {"titre", false, false, title + "\n"},
    {"detail", false, false, detail_text + "\n"},
    {"stdea", true, false, "-777\n"},       {"stdnea", true, false, "\n"},
    {"stdead", true, false, "-777.00000\n"}, {"stdnead", true, false, "\n"},
    {"stdsa", true, true, "-777\n"},        {"stdnsa", true, false, "\n"},
    {"stdrsa", true, false, "-777\n"},      {"stdsad", true, false, "-777.00000\n"},
    {"stdnsad", true, false, "\n"},         {"stdrsad", true, false, "-777.00000\n"},
    {"stdeb", true, false, "-777\n"},       {"stdneb", true, false, "\n"},
    {"stdsb", true, true, "-777\n"},        {"stdnsb", true, false, "\n"},
    {"stdrsb", true, false, "0\n"},         {"stdtitre", false, false, title + "\n"},
    {"stddetail", false, false, detail_text + "\n"},
};

class ArgumentWiring : public testing::TestWithParam<wiring_case> {
 protected:
  temp_dir dir;  // no meter-line: ead and stdead read an absent meter
};

TEST_P(ArgumentWiring, FirstNumberBeyond64Bits) {
  const wiring_case& c = GetParam();
  const outcome r = run_program(test_driver, {c.keyword, "1e30"}, {.cwd = dir.path});
  if (c.rounds_channel) {
    expect_invalid_op(r);
  } else {
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(bytes(r.out), bytes(c.answer));
    EXPECT_EQ(r.err, "");
  }
}

TEST_P(ArgumentWiring, SecondNumberBeyond64Bits) {
  const wiring_case& c = GetParam();
  for (const char* second : {"1e30", "-1e30"}) {
    SCOPED_TRACE(second);
    const outcome r = run_program(test_driver, {c.keyword, "3", second}, {.cwd = dir.path});
    if (c.rounds_value) {
      expect_invalid_op(r);
    } else {
      EXPECT_TRUE(r.exited(0)) << r.describe();
      EXPECT_EQ(bytes(r.out), bytes(c.answer));
      EXPECT_EQ(r.err, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKeywords, ArgumentWiring, testing::ValuesIn(wiring),
                         [](const testing::TestParamInfo<wiring_case>& p) {
                           return p.param.keyword;
                         });

// At the top and bottom of the 64-bit range the number is rounded to a 64-bit
// mantissa before it is stored as a double, and the double is what is then
// rounded to an integer.
struct edge_case {
  std::vector<std::string> args;
  std::string out;  // empty: the invalid-operation error
};

const edge_case range_edges[] = {
    // 2^63 - 512.1 is stored as 2^63 (a direct conversion would give the
    // in-range 2^63 - 1024); 2^63 - 513 is stored as 2^63 - 1024, whose low
    // 32 bits are channel -1024.
    {{"nea", "9223372036854775295.9"}, ""},
    {{"nea", "9223372036854775295"}, "\n"},
    {{"sb", "3", "9223372036854775295.9"}, ""},
    {{"sb", "3", "9223372036854775295"}, "-777\n"},
    // -2^63 is in range, its low 32 bits are channel 0; -2^63 - 1024.5 is
    // stored as -2^63 (directly it would be -2^63 - 2048, out of range).
    {{"nea", "-9223372036854775808"}, "pH*100\n"},
    {{"nea", "-9223372036854776832.5"}, "pH*100\n"},
    {{"nea", "-9223372036854776833"}, ""},
    {{"stdsa", "3", "-9223372036854776832.5"}, "-777\n"},
};

class RangeEdge : public testing::TestWithParam<edge_case> {};

TEST_P(RangeEdge, RoundsTheStoredDouble) {
  const edge_case& c = GetParam();
  temp_dir dir;
  const outcome r = run_program(test_driver, c.args, {.cwd = dir.path});
  if (c.out.empty()) {
    expect_invalid_op(r);
  } else {
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(bytes(r.out), bytes(c.out));
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RangeEdge, testing::ValuesIn(range_edges));

// Argument 2 is converted, and its error reported, before argument 3; both
// are converted before any number is rounded, whatever the keyword.
struct order_case {
  std::vector<std::string> args;
  std::string err;  // the report's pattern
  bool by_sigfpe;   // otherwise exit status 1
};

const order_case conversion_order[] = {
    {{"titre", "1e400", "abc"}, overflow, true},
    {{"titre", "abc", "1e400"}, conversion_error("abc"), false},
    {{"titre", "abc", "xyz"}, conversion_error("abc"), false},
    // 1e4933 lies beyond the extended range: a conversion error of its own.
    {{"titre", "-1e400", "1e4933"}, overflow, true},
    {{"titre", "1e4933", "1e400"}, conversion_error("1e4933"), false},
    {{"nsa", "1e30", "abc"}, conversion_error("abc"), false},
    {{"sb", "1e30", "1e400"}, overflow, true},
    {{"unknown", "1", "abc"}, conversion_error("abc"), false},
};

class ConversionOrder : public testing::TestWithParam<order_case> {};

TEST_P(ConversionOrder, ReportsTheFirstFailingConversion) {
  const order_case& c = GetParam();
  temp_dir dir;
  const outcome r = run_program(test_driver, c.args, {.cwd = dir.path});
  if (c.by_sigfpe) {
    EXPECT_TRUE(r.killed_by(SIGFPE)) << r.describe();
  } else {
    EXPECT_TRUE(r.exited(1)) << r.describe();
  }
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.describe();
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionOrder, testing::ValuesIn(conversion_order));

// The separator comes from the numeric category of the locale the
// environment names: LC_ALL first, then LC_NUMERIC, then LANG; an empty
// variable counts as unset, and no other category matters.
struct locale_case {
  std::string name;
  std::vector<std::string> env;
  char separator;
};

const locale_case locale_precedence[] = {
    {"LcNumericAlone", {"LC_NUMERIC=fr_FR.UTF-8"}, ','},
    {"LangAlone", {"LANG=fr_FR.UTF-8"}, ','},
    {"LcAllOverLang", {"LC_ALL=C", "LANG=fr_FR.UTF-8"}, '.'},
    {"LcAllOverLcNumeric", {"LC_ALL=C", "LC_NUMERIC=fr_FR.UTF-8"}, '.'},
    {"FrenchLcAllOverLcNumeric", {"LC_ALL=fr_FR.UTF-8", "LC_NUMERIC=C"}, ','},
    {"LcNumericOverLang", {"LC_NUMERIC=C", "LANG=fr_FR.UTF-8"}, '.'},
    {"FrenchLcNumericOverLang", {"LC_NUMERIC=fr_FR.UTF-8", "LANG=C"}, ','},
    {"EmptyLcAllIsUnset", {"LC_ALL=", "LC_NUMERIC=fr_FR.UTF-8"}, ','},
    {"LcCtypeDoesNotCount", {"LC_CTYPE=fr_FR.UTF-8"}, '.'},
    {"LcMonetaryDoesNotCount", {"LC_MONETARY=fr_FR.UTF-8", "LANG=C"}, '.'},
};

class LocalePrecedence : public testing::TestWithParam<locale_case> {};

TEST_P(LocalePrecedence, DecidesTheSeparator) {
  if (!have_locale("fr_FR.UTF-8")) GTEST_SKIP() << "fr_FR.UTF-8 could not be built";
  const locale_case& c = GetParam();
  temp_dir dir;
  run_options options{.cwd = dir.path, .env = c.env};
  options.env.push_back("LOCPATH=" + locales);
  const std::string good = std::string("1") + c.separator + "5";
  const std::string wrong = c.separator == ',' ? "1.5" : "1,5";

  const outcome accepted = run_program(test_driver, {"nea", good}, options);
  EXPECT_TRUE(accepted.exited(0)) << accepted.describe();
  EXPECT_EQ(bytes(accepted.out), bytes("T\xb0" "C *10\n"));  // 1.5 is channel 2
  EXPECT_EQ(accepted.err, "");

  const outcome refused = run_program(test_driver, {"nea", wrong}, options);
  EXPECT_TRUE(refused.exited(1)) << refused.describe();
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("'" + wrong + "' n'est pas une valeur en virgule flottante correcte."),
            std::string::npos)
      << refused.describe();
}

INSTANTIATE_TEST_SUITE_P(Table, LocalePrecedence, testing::ValuesIn(locale_precedence),
                         [](const testing::TestParamInfo<locale_case>& p) {
                           return p.param.name;
                         });

}  // namespace
