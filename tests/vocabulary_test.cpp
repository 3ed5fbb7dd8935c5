// The vocabulary that needs no meter, through the real executable.
#include <gtest/gtest.h>

#include "tests/harness.h"

namespace {

struct answer_case {
  std::vector<std::string> args;
  std::string out;
};

const std::string title = "PHM210 en meter-line";
const std::string detail_text =
    "pilote ex\xe9" "cutable, pHm\xe8" "tre PHM210 en meter-line, L. Verchamp, 20-12-2005";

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

}  // namespace
