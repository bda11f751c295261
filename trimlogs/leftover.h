// A LOG.$$$ found before a trim starts: whether it may be replaced, or
// whether it may hold lines that the log no longer has.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace ctv {

enum class Leftover {
  kSpare,       // nothing the log lacks: it may be replaced
  kUnfinished,  // possibly the only copy of some of the log's lines
};

// Judged by the bytes of both files: LOG.$$$ is spare when the log begins
// with all of it, when it was cut short before its summary was whole (no
// log was ever touched before that), or when the log holds every one of
// its lines from today's first dated line on (the log is then whole, and
// the summary can be made again from it). Anything else is unfinished:
// above all a whole trimmed log beside a log that an in-place write-back
// cut short and the relay may have added to since.
Leftover JudgeLeftover(platform::FileSystem& files, const std::string& logPath, const std::string& tempPath);

}  // namespace ctv
