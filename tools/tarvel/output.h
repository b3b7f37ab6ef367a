// Writing answers: numbers that read back to the same float, JSON strings,
// and the one way the tool writes a file: whole or not at all, and never
// over something that is not a plain file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarvel::tool {

// The shortest decimal text that reads back as the same float; "nan",
// "inf" and "-inf" for the others.
std::string FormatFloat(float value);
// As FormatFloat, but null for values JSON has no number for.
std::string JsonNumber(float value);
// A CSV field: as is, or in double quotes (quotes doubled) when it holds a
// comma, a quote or a line end.
std::string CsvField(const std::string& text);
// A JSON string literal.
std::string JsonString(const std::string& text);

// Every file the tool writes goes through here, by one rule:
// - "-": standard output;
// - a regular file, or a name where nothing is: the bytes go into a uniquely
//   named temporary beside it (created exclusively, never through a link),
//   are synced, and the temporary is renamed over the name, so that path
//   holds either its old contents or the whole new ones. A replaced file
//   keeps its permission bits (0777 part) and, where allowed, its owner; a
//   new one gets 0666 less the umask;
// - a symbolic link: the rule applied to the file it points at (followed
//   hop by hop, the link itself stays);
// - a device, a FIFO or a socket: written in place, never created or
//   truncated (`-o /dev/null` leaves /dev/null a device);
// - a folder: refused.
// On any failure the temporary is removed and path is left as it was.
// Throws OutputError ("cannot write PATH: reason").
void WriteFileSafely(const std::string& path, std::string_view bytes);

// As WriteFileSafely, with an empty path meaning standard output too.
void WriteOutput(const std::string& path, const std::string& content);

// Output made block by block, so that a long one is never held whole:
// blocks(k, block) points block at the k-th block (valid until the next
// call) and says whether more follow. A write may start again from block 0.
using OutputBlocks = std::function<bool(size_t k, std::string_view& block)>;
void WriteFileSafely(const std::string& path, const OutputBlocks& blocks);
void WriteOutputBlocks(const std::string& path, const OutputBlocks& blocks);

// The file WriteFileSafely(path, ...) writes: path with its symbolic links
// followed (a name where nothing is stays as it is).
std::string WriteTarget(const std::string& path);

// Removes the temporaries that a killed writer of path left beside it
// (WriteFileSafely's own names for path, nothing else). Only for a caller
// that holds a lock keeping every other writer of path out.
void RemoveStaleTemporaries(const std::string& path);

}  // namespace tarvel::tool
