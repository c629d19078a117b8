#pragma once

#include "store/LogLines.h"
#include "store/Result.h"

#include <functional>
#include <string>
#include <string_view>

// The one module of the store that writes files. Every whole-file write, append
// and memo publish goes through here, so durability and clean failure are
// handled in one place.
namespace patapata::fileio {

// The system calls a fault hook may fail.
enum class Op
{
    OpenRead,
    Read,
    OpenWrite,
    Write,
    Fsync,
    Close,
    Rename,
    Link,
    Truncate,
    SyncDir
};

// Test seam: when set, it is asked before each of the calls above; a non-zero
// return makes that call fail with that errno without being made.
using FaultHook = std::function<int(Op op, const std::string& path)>;
void SetFaultHook(FaultHook hook);

// The whole content of a regular file. FileMissing when it does not exist; Io
// (with errno) when it cannot be read or is not a regular file.
Result<std::string> ReadWholeFile(const std::string& path);
// At most maxBytes of the start of a regular file.
Result<std::string> ReadFileHead(const std::string& path, std::size_t maxBytes);

// The lines of a regular file by the rule of the program's own files (CR LF or
// a lone CR ends a line), read in chunks of kReadChunk bytes into one buffer.
// Errors as ReadWholeFile (Io with EFBIG past LogLines::kMaxBytes); an empty
// file gives no line.
inline constexpr std::size_t kReadChunk = 64 * 1024;
Result<LogLines> ReadFileLines(const std::string& path);

// Replaces path with bytes: a temporary file in the same folder, every write
// checked, fsync, rename over path, fsync of the folder. On a failure before the
// rename the old file stays byte for byte and the temporary file is removed.
Status WriteFileAtomic(const std::string& path, std::string_view bytes);

// Appends bytes to an existing file, checking every step; a failure cuts the
// file back to its old length. FileMissing when the file does not exist.
Status AppendToFile(const std::string& path, std::string_view bytes);

// Copies source to target without ever replacing target: a temporary copy,
// fsync, then link() to the target name. FileExists when target is taken,
// FileMissing when source does not exist. published tells whether target now
// holds the copy (true also when only the final folder sync failed).
Status PublishCopy(const std::string& source, const std::string& target, bool& published);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

// Fsyncs a folder so a new or renamed entry in it is durable.
Status SyncFolder(const std::string& folder);

Error SystemError(const std::string& path, int err);

} // namespace patapata::fileio
