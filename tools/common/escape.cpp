#include "escape.h"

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

void encode(std::string_view bytes, bool printable_as_is, std::string* out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (printable_as_is && byte >= 0x20 && byte < 0x7f) {
      *out += c;
      continue;
    }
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
