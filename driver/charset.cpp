#include "driver/charset.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace {

// The descriptor for the last character set converted to.
constexpr std::size_t codeset_capacity = 64;
char open_codeset[codeset_capacity];
iconv_t cd = reinterpret_cast<iconv_t>(-1);
bool identity = false;  // the set is UTF-8 already

// Length of the UTF-8 sequence that starts with this byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

void use_locale_codeset() {
  const char* codeset = nl_langinfo(CODESET);
  if (std::strncmp(codeset, open_codeset, codeset_capacity) == 0 && open_codeset[0]) return;
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  std::strncpy(open_codeset, codeset, codeset_capacity - 1);
  identity = std::strcmp(codeset, "UTF-8") == 0;
  cd = identity ? reinterpret_cast<iconv_t>(-1) : iconv_open(codeset, "UTF-8");
}

}  // namespace

std::size_t to_locale_charset(std::string_view utf8, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  use_locale_codeset();
  char* o = out;
  std::size_t room = capacity - 1;
  const char* in = utf8.data();
  std::size_t left = utf8.size();
  if (identity) {
    const std::size_t n = left < room ? left : room;
    std::memcpy(o, in, n);
    o[n] = '\0';
    return n;
  }
  while (left > 0 && room > 0) {
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      char* ip = const_cast<char*>(in);
      if (iconv(cd, &ip, &left, &o, &room) != static_cast<std::size_t>(-1)) {
        in = ip;
        break;
      }
      in = ip;
      if (errno == E2BIG || left == 0 || room == 0) break;
    } else if (static_cast<unsigned char>(*in) < 0x80) {
      // No converter for this set: plain ASCII is the safe subset.
      *o++ = *in++;
      --left;
      --room;
      continue;
    }
    // A character the set cannot hold (or a bad byte) becomes one "?".
    std::size_t skip = sequence_length(static_cast<unsigned char>(*in));
    if (skip > left) skip = left;
    in += skip;
    left -= skip;
    *o++ = '?';
    --room;
  }
  *o = '\0';
  return static_cast<std::size_t>(o - out);
}
