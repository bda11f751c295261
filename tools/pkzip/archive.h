// Adding one file to a zip archive, the work of the pkzip tool. The
// functions take host paths; pkzip.cc resolves the DOS-style arguments.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "tools/pkzip/parallel_deflate.h"

namespace pkzip {

// Exit statuses of the tool.
constexpr int kOk = 0;
constexpr int kUsageError = 1;
constexpr int kArchiveError = 2;
constexpr int kInterrupted = 255;  // a break key; the archive is as it was

// The part of a path after its last "/", "\" or drive ":".
std::string_view BaseName(std::string_view path);

// The archive path with ".ZIP" appended when its base name has no extension.
std::string WithZipExtension(std::string_view archivePath);

// Adds the file at filePath to the archive at archivePath (created when it
// does not exist) as entry entryName, deflated at the highest level; an entry
// of that name is replaced. Returns kOk, or kArchiveError (kInterrupted after
// a break key) with a one-line reason in error; a failed add leaves an
// existing archive as it was and no temporary file behind.
int AddToArchive(platform::FileSystem& files, const std::string& archivePath, const std::string& filePath,
                 const std::string& entryName, std::string& error, const DeflateOptions& options = DeflateOptions());

}  // namespace pkzip
