#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The whole text of a regular file, opened without blocking so that a
// FIFO or a device can neither hang the read nor feed it for ever;
// nullopt, with why set (naming the file), when it cannot be read, is not
// a regular file, or holds more than `limit` bytes.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit, std::string* why);
