#include "escape.h"

#include <algorithm>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> decode_escapes(std::string_view text, std::string* error) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) {
      if (error) *error = "a lone \\ at the end";
      return std::nullopt;
    }
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
          if (error) *error = "\\x needs two hex digits";
          return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        if (error) *error = std::string("unknown escape \\") + text[i];
        return std::nullopt;
    }
  }
  return out;
}

namespace {

void encode_byte(char c, std::string* out) {
  static constexpr char digits[] = "0123456789abcdef";
  auto byte = static_cast<unsigned char>(c);
  switch (c) {
    case '\r': *out += "\\r"; break;
    case '\n': *out += "\\n"; break;
    case '\t': *out += "\\t"; break;
    case '\0': *out += "\\0"; break;
    case '\\': *out += "\\\\"; break;
    case '"': *out += "\\\""; break;
    default:
      if (byte >= 0x20 && byte < 0x7f) {
        *out += c;
      } else {
        *out += "\\x";
        *out += digits[byte >> 4];
        *out += digits[byte & 0xf];
      }
  }
}

void encode(std::string_view bytes, bool printable_as_is, std::string* out) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (printable_as_is && byte >= 0x20 && byte < 0x7f) *out += c;
    else encode_byte(c, out);
  }
}

// The length of the well-formed UTF-8 sequence that starts at `at` (2 to 4
// bytes, with its code point in *code), or 0: the ranges of each byte are
// those that leave out overlong forms, surrogates and what lies past
// U+10FFFF.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at, char32_t* code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the second byte's range
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (bytes.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  char32_t c = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3f);
  }
  *code = c;
  return length;
}

// Characters that are well-formed but act on the terminal or on how the
// line reads rather than standing for themselves.
bool acts_on_terminal(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string encode_escapes(std::string_view bytes) {
  std::string out;
  encode(bytes, false, &out);
  return out;
}

std::string escape_unprintable(std::string_view bytes) {
  std::string out;
  encode(bytes, true, &out);
  return out;
}

std::string escape_for_terminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      out += bytes[i++];
      continue;
    }
    char32_t code = 0;
    const std::size_t length = byte < 0x80 ? 0 : utf8_sequence(bytes, i, &code);
    if (length > 0 && !acts_on_terminal(code)) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    // A character that acts is escaped whole; a byte that starts no
    // well-formed sequence alone, and the next byte starts afresh.
    for (const std::size_t end = i + std::max<std::size_t>(length, 1); i < end; ++i) encode_byte(bytes[i], &out);
  }
  return out;
}
