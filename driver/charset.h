#pragma once

#include <cstddef>
#include <string_view>

// Converts UTF-8 texts to the character set that the locale in force names
// (nl_langinfo(CODESET)) when the batch is opened, with "?" for each
// character that set cannot represent. charset_convert writes at most
// capacity - 1 bytes and a NUL, and returns the bytes written.
struct charset_batch;
charset_batch* charset_open();
std::size_t charset_convert(charset_batch* batch, std::string_view utf8, char* out,
                            std::size_t capacity);
void charset_close(charset_batch* batch);
