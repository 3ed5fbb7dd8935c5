#include "tools/log/csv.h"
#include "tools/log/csv_tail.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>


namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct scratch {
  std::string dir;
  scratch() {
    char name[] = "/tmp/acidline-log-csv-XXXXXX";
    dir = mkdtemp(name);
  }
  ~scratch() { std::filesystem::remove_all(dir); }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

const std::vector<std::string> header = {"time", "seconds", "ph_pH", "ph_status", "note"};

TEST(Csv, FieldsRoundTrip) {
  const std::vector<std::string> fields = {"plain", "", "a,b", "say \"hi\"", "two\nlines", "7.01000"};
  const std::string line = csv_line(fields);
  EXPECT_EQ(line, "plain,,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",7.01000\n");
  EXPECT_EQ(csv_split("plain,,\"a,b\",\"say \"\"hi\"\"\",x\r"),
            (std::vector<std::string>{"plain", "", "a,b", "say \"hi\"", "x"}));
}

TEST(Csv, NeverOverwritesWithoutForce) {
  scratch dir;
  const std::string path = dir / "log.csv";
  std::ofstream(path) << "precious\n";
  std::string why;
  csv_writer refused;
  EXPECT_FALSE(refused.open(path, open_mode::create, header, &why));
  EXPECT_NE(why.find(path), std::string::npos) << why;
  EXPECT_NE(why.find("--force"), std::string::npos) << why;
  EXPECT_EQ(slurp(path), "precious\n");

  csv_writer forced;
  ASSERT_TRUE(forced.open(path, open_mode::force, header, &why)) << why;
  ASSERT_TRUE(forced.write_row({"t", "0.000", "7.01000", "ok", ""}, &why)) << why;
  EXPECT_EQ(slurp(path), "time,seconds,ph_pH,ph_status,note\nt,0.000,7.01000,ok,\n");
}

TEST(Csv, AppendChecksTheHeaderAndTakesOffACutRow) {
  scratch dir;
  const std::string path = dir / "log.csv";
  std::string why;
  std::ofstream(path) << "time,seconds,mv_mV,mv_status,note\n";
  csv_writer other;
  EXPECT_FALSE(other.open(path, open_mode::append, header, &why));
  EXPECT_NE(why.find("another header"), std::string::npos) << why;

  // A power cut in the middle of a row: that row ("7.0" of a longer
  // value, no status) is taken off, the whole rows stay.
  std::ofstream(path, std::ios::trunc) << "time,seconds,ph_pH,ph_status,note\nt,0.000,7.01000,ok,\nt,1.000,7.0";
  {
    csv_writer more;
    ASSERT_TRUE(more.open(path, open_mode::append, header, &why)) << why;
    EXPECT_TRUE(more.dropped_cut_row());
    ASSERT_TRUE(more.write_row({"t", "2.000", "7.02000", "ok", ""}, &why)) << why;
  }
  EXPECT_EQ(slurp(path), "time,seconds,ph_pH,ph_status,note\nt,0.000,7.01000,ok,\nt,2.000,7.02000,ok,\n");
  // Cut at the header's line end: the header is whole, it gets its line end.
  std::ofstream(path, std::ios::trunc) << "time,seconds,ph_pH,ph_status,note";
  {
    csv_writer more;
    ASSERT_TRUE(more.open(path, open_mode::append, header, &why)) << why;
    ASSERT_TRUE(more.write_row({"t", "2.000", "7.02000", "ok", ""}, &why)) << why;
  }
  EXPECT_EQ(slurp(path), "time,seconds,ph_pH,ph_status,note\nt,2.000,7.02000,ok,\n");

  // An empty file gets the header.
  std::ofstream(dir / "empty.csv").close();
  csv_writer empty;
  ASSERT_TRUE(empty.open(dir / "empty.csv", open_mode::append, header, &why)) << why;
  EXPECT_EQ(slurp(dir / "empty.csv"), "time,seconds,ph_pH,ph_status,note\n");
}

TEST(Csv, UndoCutsBackOneRowAtATime) {
  scratch dir;
  const std::string path = dir / "t.csv";
  std::string why;
  csv_writer w;
  ASSERT_TRUE(w.open(path, open_mode::create, header, &why)) << why;
  for (const char* v : {"1", "2", "3"}) ASSERT_TRUE(w.write_row({"t", v, "", "absent", ""}, &why));
  ASSERT_TRUE(w.drop_last_row(&why)) << why;
  ASSERT_TRUE(w.drop_last_row(&why)) << why;
  ASSERT_TRUE(w.write_row({"t", "4", "", "absent", ""}, &why));
  EXPECT_EQ(slurp(path), "time,seconds,ph_pH,ph_status,note\nt,1,,absent,\nt,4,,absent,\n");
  ASSERT_TRUE(w.drop_last_row(&why));
  ASSERT_TRUE(w.drop_last_row(&why));
  ASSERT_TRUE(w.drop_last_row(&why));  // nothing left: the header stays
  EXPECT_EQ(slurp(path), "time,seconds,ph_pH,ph_status,note\n");

  const auto table = read_csv(path, &why);
  ASSERT_TRUE(table) << why;
  EXPECT_EQ(table->header, header);
  EXPECT_TRUE(table->rows.empty());
}

TEST(Csv, AFullDiskNamesTheFile) {
  std::string why;
  csv_writer w;
  EXPECT_FALSE(w.open("/dev/full", open_mode::force, header, &why));
  EXPECT_NE(why.find("/dev/full"), std::string::npos) << why;
  EXPECT_NE(why.find("No space left"), std::string::npos) << why;
}

}  // namespace

namespace {

// The end of a file read as --append reads it: a window of its last bytes.
TEST(Csv, TheTailReaderSeesOnlyTheLinesWhollyInItsWindow) {
  struct tail_case {
    const char* end;
    bool at_start;
    std::vector<std::string> lines;
    bool cut, too_long;
  };
  const tail_case cases[] = {
      {"h\na\nb\n", true, {"h", "a", "b"}, false, false},
      {"h\na\nb", true, {"h", "a"}, true, false},
      {"h", true, {}, true, false},
      {"", true, {}, false, false},
      // The first bytes are the end of a line that began before.
      {"rt\na\nb\n", false, {"a", "b"}, false, false},
      {"rt\na\nb", false, {"a"}, true, false},
      // The last whole line began before the window, or the cut one did.
      {"rt\n", false, {}, false, true},
      {"rt\nb", false, {}, true, true},
      {"rt", false, {}, true, true},
  };
  for (const tail_case& c : cases) {
    const csv_tail t = read_tail(c.end, c.at_start);
    EXPECT_EQ(t.lines, c.lines) << c.end;
    EXPECT_EQ(t.cut, c.cut) << c.end;
    EXPECT_EQ(t.too_long, c.too_long) << c.end;
  }
  EXPECT_EQ(read_tail("rt\na\nbc", false).whole_end, 5u);
}

TEST(Csv, ARowOfOneEmptyFieldIsNotAnEmptyLine) {
  EXPECT_EQ(csv_line({""}), "\"\"\n");
  const auto t = parse_csv("h\n" + csv_line({""}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rows, (std::vector<std::vector<std::string>>{{""}}));
}

// A first field that starts with # would read back as a comment: it is
// quoted, and the table reads back the same, comments and all.
TEST(Csv, AFieldThatLooksLikeACommentIsQuoted) {
  EXPECT_EQ(csv_line({"#1", "a#"}), "\"#1\",a#\n");
  const std::string text = "# electrode: E-7\n" + csv_line({"#h", "x"}) + csv_line({"#r", "1"});
  const auto t = parse_csv(text);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->comments, (std::vector<std::string>{"electrode: E-7"}));
  EXPECT_EQ(t->header, (std::vector<std::string>{"#h", "x"}));
  EXPECT_EQ(t->rows, (std::vector<std::vector<std::string>>{{"#r", "1"}}));
}

}  // namespace
