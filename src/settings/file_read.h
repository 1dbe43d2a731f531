// Reading the small files shared with the sender. Only a regular file of at most 1 MiB is read,
// and opening never blocks, so a FIFO or a device in its place can neither hang nor flood the panel.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kMaxReadBytes = 1024 * 1024;

// Opens the file for reading without blocking (close-on-exec); -1 with errno on failure.
int openForReading(const std::string& path);

// Reads all of an open file into `out`. On failure returns false with `reason`: "not a regular
// file", "larger than 1 MiB" (errorNumber 0), or the system's text for errorNumber.
bool readOpenedFile(int fd, std::string& out, std::string& reason, int& errorNumber);

// Both of the above; the descriptor is closed again.
bool readWholeFile(const std::string& path, std::string& out, std::string& reason, int& errorNumber);
