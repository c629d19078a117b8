#pragma once

#include "store/FileSystem.h"
#include "store/LogLines.h"
#include "store/Result.h"

#include <string>
#include <string_view>

// The one module of the store that writes files. Every whole-file write, append
// and memo publish goes through here, so durability and clean failure are
// handled in one place. Every call reaches the files through fs.
namespace patapata::fileio {

// The whole content of a regular file. FileMissing when it does not exist; Io
// (with errno) when it cannot be read or is not a regular file.
Result<std::string> ReadWholeFile(FileSystem& fs, const std::string& path);
// At most maxBytes of the start of a regular file.
Result<std::string> ReadFileHead(FileSystem& fs, const std::string& path, std::size_t maxBytes);

// The lines of a regular file by the rule of the program's own files (CR LF or
// a lone CR ends a line), read in chunks of kReadChunk bytes into one buffer.
// Errors as ReadWholeFile (Io with EFBIG past LogLines::kMaxBytes); an empty
// file gives no line.
inline constexpr std::size_t kReadChunk = 64 * 1024;
Result<LogLines> ReadFileLines(FileSystem& fs, const std::string& path);

// Replaces path with bytes: a temporary file in the same folder, every write
// checked, fsync, rename over path, fsync of the folder. On a failure before the
// rename the old file stays byte for byte and the temporary file is removed.
// replaced, when given, tells whether path now holds bytes (true also when only
// the final folder sync failed).
Status WriteFileAtomic(FileSystem& fs, const std::string& path, std::string_view bytes,
                       bool* replaced = nullptr);

// Appends bytes to an existing file, checking every step; a failure cuts the
// file back to its old length. FileMissing when the file does not exist.
Status AppendToFile(FileSystem& fs, const std::string& path, std::string_view bytes);

// Copies source to target without ever replacing target: a temporary copy,
// fsync, then link() to the target name. FileExists when target is taken,
// FileMissing when source does not exist. published tells whether target now
// holds the copy (true also when only the final folder sync failed).
Status PublishCopy(FileSystem& fs, const std::string& source, const std::string& target,
                   bool& published);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// Fsyncs a folder so a new or renamed entry in it is durable.
Status SyncFolder(FileSystem& fs, const std::string& folder);

Error SystemError(const std::string& path, int err);

} // namespace patapata::fileio
