#include "tools/log/answer.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

struct answer_case {
  const char* out;
  reading_status status;
  double value;
};

TEST(Answer, DecimalAnswersAndTheAbsentValue) {
  const answer_case cases[] = {
      {"   7.01000\n", reading_status::ok, 7.01},
      {"  -0.00000\n", reading_status::ok, 0},
      {"  12.50000\n", reading_status::ok, 12.5},
      {"123456.00000\n", reading_status::ok, 123456},
      {"-777.00000\n", reading_status::absent, 0},
      // Near the absent value is still a reading.
      {"-777.00001\n", reading_status::ok, -777.00001},
      {"       Nan\n", reading_status::error, 0},
      {"      +Inf\n", reading_status::error, 0},
      {" 1.3E+0036\n", reading_status::error, 0},
      {"701\n", reading_status::error, 0},
      {"   7.01000", reading_status::error, 0},
      {"   7.01000\n   7.01000\n", reading_status::error, 0},
      {"", reading_status::error, 0},
      {"PHM210 en /dev/ttyS1\n", reading_status::error, 0},
  };
  for (const auto& c : cases) {
    const reading r = read_answer(c.out);
    EXPECT_EQ(r.status, c.status) << c.out;
    if (c.status == reading_status::ok) {
      EXPECT_DOUBLE_EQ(r.value, c.value) << c.out;
    }
    if (c.status == reading_status::error) {
      EXPECT_FALSE(r.note.empty()) << c.out;
    }
  }
  EXPECT_EQ(read_answer("   7.01000\n").text, "7.01000");
}

TEST(Answer, ReportsBecomeOneLineOfUtf8) {
  // The driver's texts are ISO-8859-1 (0xE9 is é); a UTF-8 locale's report
  // stays as it is.
  const reading latin = failed_run(1 << 8, "Exception EInOutError dans le module acidline2 dans 000032E8.\n"
                                           "Disque plein\xe9.\n");
  EXPECT_EQ(latin.status, reading_status::error);
  EXPECT_EQ(latin.note, "exit status 1: Exception EInOutError dans le module acidline2 dans 000032E8. "
                        "Disque plein\xc3\xa9.");
  EXPECT_EQ(to_utf8_line("D\xc3\xa9" "bordement\n"), "D\xc3\xa9" "bordement");
  EXPECT_EQ(to_utf8_line("\xb0" "C"), "\xc2\xb0" "C");
  EXPECT_EQ(to_utf8_line("a\tb\rc"), "a b c");

  // The wait status of a run killed by SIGFPE is the signal's number.
  EXPECT_EQ(failed_run(SIGFPE, "").note, "ended by SIGFPE");
}

}  // namespace
