#pragma once

#include <optional>
#include <string>
#include <string_view>

// Byte strings written as text, as on the command line (--reply, --pending)
// and in the trace. The escapes are \r \n \t \0 \\ \" and \xHH; \0 is always
// one NUL byte and \xHH always takes exactly two hex digits, so that what the
// trace shows can be given back to --reply unchanged.

// Returns the bytes, or nothing (with a reason in *error) for a bad escape.
std::optional<std::string> decode_escapes(std::string_view text, std::string* error = nullptr);

// Printable ASCII stays as it is, except " and \, which are escaped like
// every other byte.
std::string encode_escapes(std::string_view bytes);

// For a terminal: every byte that is not printable ASCII (control bytes,
// DEL, and any byte of 0x80 and above, where C1 controls hide) in the same
// escapes; printable ASCII, \ and " included, stays as it is, so that text
// already escaped is shown unchanged. Nothing from outside can then move
// the cursor, set a title or colour, or start a line of its own.
std::string escape_unprintable(std::string_view bytes);
