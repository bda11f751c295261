// The archive on disk as libzip reads and rewrites it. A new archive is
// written to a temporary file beside it, named ARCHIVE.pkzip-tmp-XXXXXX
// and locked while it is in use, then synced and renamed over the archive,
// keeping its owner, group and mode. A break removes the temporary file at
// once; one left by a killed run is removed by the next run on the same
// archive.
#pragma once

#include <zip.h>

#include <string>
#include <string_view>

namespace platform {

// "ARCHIVE.pkzip-tmp-": the start of the name of every temporary file for
// the archive at archivePath, followed by six letters and digits.
std::string TempPrefix(std::string_view archivePath);

// Removes the temporary files of the archive at archivePath that no
// running pkzip holds: regular files named TempPrefix + six letters and
// digits, in the archive's directory. Nothing else is ever removed.
void RemoveLeftoverTemps(const std::string& archivePath);

// A read/write source for zip_open_from_source. Null (error set) on
// failure. The writing fails, and the temporary file goes, as soon as a
// break key is pending (platform::BreakRequested).
zip_source_t* ArchiveFileSource(const std::string& archivePath, zip_error_t* error);

}  // namespace platform
