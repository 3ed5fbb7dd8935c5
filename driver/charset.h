#pragma once

#include <cstddef>
#include <string_view>

// Converts UTF-8 text to the character set that the locale in force names
// (nl_langinfo(CODESET)), with "?" for each character that set cannot
// represent. Writes at most capacity - 1 bytes and a NUL; returns the bytes
// written. The conversion descriptor is kept for the next text in the same
// character set.
std::size_t to_locale_charset(std::string_view utf8, char* out, std::size_t capacity);
