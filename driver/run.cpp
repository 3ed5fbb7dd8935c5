#include "driver/run.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "driver/layout.h"
#include "driver/numbers.h"
#include "driver/operations.h"
#include "driver/report.h"
#include "driver/std.h"

namespace {

// The run's question: the keyword and the two numbers, with their defaults.
std::string_view keyword;
double first_number = 11.0;
double second_number = 22.0;

enum class form { integer, text, decimal };

struct answer {
  form kind;
  std::int32_t integer;
  const char* text;
  double decimal;
};

answer integer(std::int32_t v) { return {form::integer, v, nullptr, 0.0}; }
answer text(const char* t) { return {form::text, 0, t, 0.0}; }
answer decimal(double d) { return {form::decimal, 0, nullptr, d}; }

// What a row derives from the two numbers before it calls its operation.
enum class needs { nothing, channel, channel_and_integer, channel_and_decimal };

struct arguments {
  std::int32_t channel;
  std::int32_t integer;
  double decimal;
};

struct row {
  std::string_view keyword;
  needs derive;
  answer (*call)(const arguments&);
};

using a = const arguments&;

// Rows are tested in this order; the std twins follow the plain vocabulary.
constexpr row table[] = {
    {"ea", needs::channel, [](a x) { return integer(ea(x.channel)); }},
    {"nea", needs::channel, [](a x) { return text(nea(x.channel)); }},
    {"ead", needs::channel, [](a x) { return decimal(ead(x.channel)); }},
    {"nead", needs::channel, [](a x) { return text(nead(x.channel)); }},
    {"sa", needs::channel_and_integer, [](a x) { return integer(sa(x.channel, x.integer)); }},
    {"nsa", needs::channel, [](a x) { return text(nsa(x.channel)); }},
    {"rsa", needs::channel, [](a x) { return integer(rsa(x.channel)); }},
    {"sad", needs::channel_and_decimal, [](a x) { return decimal(sad(x.channel, x.decimal)); }},
    {"nsad", needs::channel, [](a x) { return text(nsad(x.channel)); }},
    {"rsad", needs::channel, [](a x) { return decimal(rsad(x.channel)); }},
    {"eb", needs::channel, [](a x) { return integer(eb(x.channel)); }},
    {"neb", needs::channel, [](a x) { return text(neb(x.channel)); }},
    {"sb", needs::channel_and_integer, [](a x) { return integer(sb(x.channel, x.integer)); }},
    {"nsb", needs::channel, [](a x) { return text(nsb(x.channel)); }},
    {"rsb", needs::channel, [](a x) { return integer(rsb(x.channel)); }},
    {"titre", needs::nothing, [](a) { return text(titre()); }},
    {"detail", needs::nothing, [](a) { return text(detail()); }},
    {"stdea", needs::channel, [](a x) { return integer(stdea(x.channel)); }},
    {"stdnea", needs::channel, [](a x) { return text(stdnea(x.channel)); }},
    {"stdead", needs::channel, [](a x) { return decimal(stdead(x.channel)); }},
    {"stdnead", needs::channel, [](a x) { return text(stdnead(x.channel)); }},
    {"stdsa", needs::channel_and_integer, [](a x) { return integer(stdsa(x.channel, x.integer)); }},
    {"stdnsa", needs::channel, [](a x) { return text(stdnsa(x.channel)); }},
    {"stdrsa", needs::channel, [](a x) { return integer(stdrsa(x.channel)); }},
    {"stdsad", needs::channel_and_decimal, [](a x) { return decimal(stdsad(x.channel, x.decimal)); }},
    {"stdnsad", needs::channel, [](a x) { return text(stdnsad(x.channel)); }},
    {"stdrsad", needs::channel, [](a x) { return decimal(stdrsad(x.channel)); }},
    {"stdeb", needs::channel, [](a x) { return integer(stdeb(x.channel)); }},
    {"stdneb", needs::channel, [](a x) { return text(stdneb(x.channel)); }},
    {"stdsb", needs::channel_and_integer, [](a x) { return integer(stdsb(x.channel, x.integer)); }},
    {"stdnsb", needs::channel, [](a x) { return text(stdnsb(x.channel)); }},
    {"stdrsb", needs::channel, [](a x) { return integer(stdrsb(x.channel)); }},
    {"stdtitre", needs::nothing, [](a) { return text(stdtitre()); }},
    {"stddetail", needs::nothing, [](a) { return text(stddetail()); }},
};

// The locale's decimal separator: the first byte of its decimal point.
char decimal_separator() {
  const lconv* l = localeconv();
  return l && l->decimal_point && l->decimal_point[0] ? l->decimal_point[0] : '.';
}

double convert(const char* argument, char separator) {
  double value = 0.0;
  switch (read_number(argument, separator, &value)) {
    case number_status::ok: return value;
    case number_status::syntax: fail_conversion(argument);
    case number_status::overflow: fail_floating_point(error_kind::EOverflow);
  }
  return value;
}

// Rounded ties to even; only the low 32 bits of the 64-bit result are kept.
std::int32_t rounded(double number) {
  std::int64_t r = 0;
  if (!round_to_int64(number, &r)) fail_floating_point(error_kind::EInvalidOp);
  return low_32_bits(r);
}

arguments derive(needs what) {
  arguments x{0, 0, second_number};
  if (what != needs::nothing) x.channel = rounded(first_number);
  if (what == needs::channel_and_integer) x.integer = rounded(second_number);
  return x;
}

// The answer and its line feed leave in one write, checked. The longest
// line is a build profile's detail text; configuration keeps device paths
// well below this size.
void write_answer(const answer& r) {
  static char line[8192];
  std::size_t length = 0;
  switch (r.kind) {
    case form::integer:
      length = integer_layout(r.integer, line);
      break;
    case form::decimal:
      length = decimal_layout(r.decimal, line);
      break;
    case form::text:
      length = std::min(std::strlen(r.text), sizeof line - 1);
      std::memcpy(line, r.text, length);
      break;
  }
  length = std::min(length, sizeof line - 1);
  line[length++] = '\n';
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(STDOUT_FILENO, line + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_output(errno);
    // A short write is not the end: the rest follows, so no host ever sees
    // part of a line from a run that ended well.
    if (n == 0) fail_output(EIO);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int run(int argc, char** argv) {
  const char separator = decimal_separator();
  keyword = argc > 1 ? argv[1] : "";
  if (argc > 2) first_number = convert(argv[2], separator);
  if (argc > 3) second_number = convert(argv[3], separator);
  for (const row& r : table) {
    if (r.keyword == keyword) write_answer(r.call(derive(r.derive)));
  }
  return 0;
}
