/*
 * Reads the leading lines of the configuration file in order through one reader, so the place of a
 * call decides which line it gets.
 */
#include "common/config_lines.h"

#include "platform/run_error.h"

namespace ctv {

std::string NextConfigLine(platform::TextReader& file) {
  std::string line;
  if (!file.ReadLine(line, kConfigLineBuffer)) line.clear();
  return line;
}

std::optional<BoardNames> ReadBoardNames(platform::FileSystem& files, const std::string& hostPath) {
  platform::TextReader file(files, kConfigLineBuffer * 4);
  if (file.Open(hostPath) != 0) return std::nullopt;
  BoardNames names;
  try {
    names.systemName = NextConfigLine(file);
    NextConfigLine(file);
    names.networkName = NextConfigLine(file);
  } catch (const RunError&) {
    return std::nullopt;
  }
  file.Close();
  return names;
}

}  // namespace ctv
