// The curve reader on the files it meets: ours, other instruments'
// exports in their separators and decimals, and the bad ones.

#include <gtest/gtest.h>

#include "curve_file.h"
#include "rows.h"

namespace {

struct good_case {
  const char* what;
  std::string text;
  std::vector<titration_point> points;
};

TEST(CurveFile, ReadsOursAndOtherPeoplesCurves) {
  const std::string ours_header = csv_line(titration_header());
  const good_case cases[] = {
      {"two numeric columns", "0,3.1\n1,3.5\n2,4.0\n", {{0, 3.1}, {1, 3.5}, {2, 4.0}}},
      {"semicolons and decimal commas", "0;3,1\r\n1,5;3,5\r\n", {{0, 3.1}, {1.5, 3.5}}},
      {"a header naming the columns in another order, quoted cells",
       "\"pH\",\"Time (s)\",\"Volume (mL)\"\n3.10,0,0.00\n3.52,10,0.50\n", {{0, 3.1}, {0.5, 3.52}}},
      {"tabs, a byte-order mark, comments and blank lines", "\xEF\xBB\xBF# from a book\nV\tpH\n\n0\t2,9\n# x\n1\t3,0\n",
       {{0, 2.9}, {1, 3.0}}},
      {"a repeated volume", "vol,ph\n0,3\n0,3.2\n1,4\n", {{0, 3}, {0, 3.2}, {1, 4}}},
      {"ours: absent readings and rows marked undone left out",
       ours_header + "t,0.000,0.000,2.880,ok,stable,,,\nt,1,1.000,,absent,unstable,,,\n"
                     "t,2,2.000,3.500,ok,undone,,,\nt,3,1.000,3.400,ok,stable,,,\n",
       {{0, 2.88}, {1, 3.4}}},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    curve_source source;
    const auto points = parse_curve(c.text, "c.csv", &why, &source);
    ASSERT_TRUE(points) << why;
    ASSERT_EQ(points->size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_DOUBLE_EQ((*points)[i].volume, c.points[i].volume) << i;
      EXPECT_DOUBLE_EQ((*points)[i].ph, c.points[i].ph) << i;
    }
  }
  curve_source source;
  std::string why;
  ASSERT_TRUE(parse_curve(cases[5].text, "c.csv", &why, &source));
  EXPECT_TRUE(source.ours);
  EXPECT_EQ(source.undone, 1);
  EXPECT_EQ(source.without_ph, 1);
}

struct bad_case {
  std::string text;
  const char* message;  // the whole of it after the file's name
};

TEST(CurveFile, BadInputNamesTheLine) {
  const bad_case cases[] = {
      {"", ": the file is empty"},
      {" \n\n", ": the file is empty"},
      {"# only a comment\n", ": the file holds no numbers"},
      {"volume,pH\n", ": the file holds no points"},
      {"volume,pH\n1,7\n", ":2: only one point: a curve needs at least two"},
      {"0,3\n1,abc\n", ":2: 'abc' in the pH column is not a number"},
      {"0,3\n2,4\n1,5\n", ":3: the volumes are not increasing (1.000 mL after 2.000 mL)"},
      {"0,3\n1,\n", ":2: '' in the pH column is not a number"},
      {"0,3\n1\n", ":2: expected 2 columns, found 1"},
      {"0,3\nnan,4\n", ":2: 'nan' in the volume column is not a number"},
      {"0,3\n1,1e400\n", ":2: '1e400' in the pH column is not a number"},
      {"0,3\n1,99\n", ":2: pH 99.000000 is out of range"},
      {"time,temperature\n0,20\n", ":1: the header names no volume and pH column (such as 'volume_mL' and 'pH'), "
                                   "and the line is no two numbers"},
      {"0,3\n1,\x1b[2J\n", ":2: '\\x1b[2J' in the pH column is not a number"},
      {"0,3\n1,\xc2\xb1\x9b\n", ":2: '\xc2\xb1\\x9b' in the pH column is not a number"},
      {"0,3\n1,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xc3\xa9z\n",
       ":2: 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...' in the pH column is not a number"},
  };
  for (const bad_case& c : cases) {
    std::string why;
    EXPECT_FALSE(parse_curve(c.text, "c.csv", &why)) << c.text;
    EXPECT_EQ(why, std::string("c.csv") + c.message) << c.text;
  }
}

}  // namespace
