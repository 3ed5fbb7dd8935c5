#include <gtest/gtest.h>
#include <string>

#include "driver/report.h"

namespace {

const char* const format = "Exception %s dans le module %s dans %p.\n%s%s\n";

std::string compose(const char* text, const char* module = "acidline2", std::uint32_t address = 0x32E8) {
  char out[report_max + 1];
  return std::string(out, compose_report(out, format, "EInOutError", module, address, text));
}

struct dot_case {
  const char* text;
  const char* second_line;
};

class ReportLayout : public testing::TestWithParam<dot_case> {};

TEST_P(ReportLayout, EndsTheTextWithOnePoint) {
  EXPECT_EQ(compose(GetParam().text),
            std::string("Exception EInOutError dans le module acidline2 dans 000032E8.\n") +
                GetParam().second_line + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ReportLayout,
                         testing::Values(dot_case{"Erreur E/S 28", "Erreur E/S 28."},
                                         dot_case{"Disque plein.", "Disque plein."},
                                         dot_case{"", ""}, dot_case{"..", ".."},
                                         dot_case{"%s %p %d", "%s %p %d."}));

TEST(ReportLayout, AddressIsEightUpperCaseDigits) {
  EXPECT_EQ(compose("x", "m", 0).substr(0, 41), "Exception EInOutError dans le module m da");
  EXPECT_NE(compose("x", "m", 0).find(" dans 00000000.\n"), std::string::npos);
  EXPECT_NE(compose("x", "m", 0xDEADBEEF).find(" dans DEADBEEF.\n"), std::string::npos);
}

TEST(ReportLayout, CutAt1023BytesLosesTheEnd) {
  const std::string text(2000, 'y');
  const std::string report = compose(text.c_str());
  ASSERT_EQ(report.size(), 1023u);
  EXPECT_EQ(report.back(), 'y');
  // The first line is 62 bytes; this text and its ".\n" fill the rest exactly.
  const std::string just(1023 - 62 - 2, 'z');
  const std::string fits = compose(just.c_str());
  EXPECT_EQ(fits.size(), 1023u);
  EXPECT_EQ(fits.substr(fits.size() - 2), ".\n");
}

}  // namespace
