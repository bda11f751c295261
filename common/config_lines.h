// The lines of the bulletin generator's configuration file as both
// tallier and tallystat read them: each line's first 200 characters, the
// board's name (line 1) and network (line 3).
#pragma once

#include <optional>
#include <string>

#include "common/bounded_text.h"
#include "platform/text_file.h"

namespace ctv {

inline constexpr std::size_t kConfigLineBuffer = 200;

// The next line of the file, its first 200 characters; empty once the file
// has ended. A failed read raises RunError.
std::string NextConfigLine(platform::TextReader& file);

struct BoardNames {
  BoundedText<60> systemName;   // line 1, as read
  BoundedText<18> networkName;  // line 3, case as read
};

// Lines 1 and 3 of the file at `hostPath`; nullopt when it cannot be opened
// or read.
std::optional<BoardNames> ReadBoardNames(platform::FileSystem& files, const std::string& hostPath);

}  // namespace ctv
