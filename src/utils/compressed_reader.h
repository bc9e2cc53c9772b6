#pragma once
// Opening inputs: plain, gzip, bzip2 or Unix compress, chosen by the first bytes of the file and
// failing that by its name (a zip archive is refused); and creating output files.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace kavro::utils {

/// The extension of a path: from the last '.' of its last element to the end ("" when none).
std::string_view FileExt(std::string_view path);

/// ".bz2", ".Z" or ".gz" when the first bytes of the file at path say so; "" otherwise and when
/// the file cannot be read.
std::string CheckCompressFormat(const std::string& path);

/// The decompression a file needs: ".bz2", ".Z" or ".gz" by its first bytes, else by its
/// extension; "" for a plain file.
std::string CompressionKind(const std::string& path);

/// A byte reader over file, decompressed by its magic bytes, else by its extension (".gz",
/// ".bz2", ".Z", compared case-sensitively), else plain. The reader reads file from its current
/// position and does not own it; a .gz header is read at once and a bad one is the error. A zip
/// archive (known by its first bytes, whatever its name) is the error "zip archives are not
/// read: '<path>'".
Result<std::unique_ptr<ByteSource>> NewCompressedFileReader(FileSource& file);

/// As NewCompressedFileReader, with the decompression of a compressed file running on a thread
/// of its own ahead of the reader: for inputs read to the end.
Result<std::unique_ptr<ByteSource>> NewPrefetchedFileReader(FileSource& file);

/// A line scanner over NewCompressedFileReader(file), reading chunk bytes at a time; file must
/// outlive the scanner.
Result<LineScanner> NewCompressedFileScanner(FileSource& file, size_t chunk = 256 * 1024);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using OutFile = std::unique_ptr<std::FILE, FileCloser>;

/// Opens path for reading and writing, created when missing and truncated when present
/// (mode 0666 before the umask). When that fails the program ends: the local time and the
/// system's error text go to standard error and the exit status is 1.
OutFile CreateFile(const std::string& path);

}  // namespace kavro::utils
