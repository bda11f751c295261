// A whole run of the log trimmer over any log. It ends normally or with a
// failure; after a failure the log is as it was, and a log that it changed
// still ends with every line from today's first run on. The input is
// C:\HUBRELAY.LOG, drive C: a scratch directory that is also the current
// directory; today 16 January 1995. An input whose first byte is 0xFF
// stands behind lines that fill the read buffer (the second byte says how
// nearly).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/log_grammar.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"
#include "platform/text_file.h"
#include "testing/test_program.h"
#include "trimlogs/driver.h"
#include "trimlogs/profile.h"
#include "trimlogs/report.h"
#include "trimlogs/trim.h"

namespace {

constexpr const char* kToday = "01-16-95";

std::vector<std::string> LinesOf(const std::string& path) {
  platform::TextReader in(platform::RealFiles());
  std::vector<std::string> lines;
  if (in.Open(path) != 0) return lines;
  std::string line;
  while (in.ReadLine(line, 200)) lines.push_back(line);
  return lines;
}

// Today's lines as the trimmer keeps them: from the first date line of
// today that follows the log's first date line (none when the log starts
// today or holds no such line).
std::vector<std::string> TodaysLines(const std::vector<std::string>& lines) {
  std::size_t i = 0;
  while (i < lines.size() && !ctv::IsDateLine(lines[i])) ++i;
  if (i == lines.size() || ctv::DateOf(lines[i]) == kToday) return {};
  for (++i; i < lines.size(); ++i)
    if (ctv::IsDateLine(lines[i]) && ctv::DateOf(lines[i]) == kToday)
      return {lines.begin() + static_cast<long>(i), lines.end()};
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ctv;
  fuzz::ClearScratchDir();
  platform::TestDir& dir = fuzz::ScratchDir();
  const fuzz::InScratchDir inside;  // the trimmer's error log lies in the current directory
  std::string log(fuzz::AsText(data, size));
  if (size > 2 && data[0] == 0xFF) log = fuzz::BufferFiller("01-10-95", data[1]) + log.substr(2);
  const std::string logPath = dir.WriteFile("HUBRELAY.LOG", log);
  const std::vector<std::string> before = LinesOf(logPath);

  TestProgram tp(kTrimLogsProfile, {"C:\\HUBRELAY.LOG"}, {1995, 1, 16, 1, 9, 5});
  tp.host.files = &fuzz::ScratchFiles();
  tp.host.env["DOS_DRIVE_C"] = dir.path();
  bool failed = false;
  {
    TrimLogs t(tp.state);
    try {
      RunTrimLogs(t);
    } catch (const RunError& e) {
      FUZZ_CHECK(e.number() != 0);
      failed = true;
      if (tp.state.closeOpenFile) tp.state.closeOpenFile();
    }
  }
  const std::string after = dir.ReadFile("HUBRELAY.LOG");
  if (failed) FUZZ_CHECK(after == log);
  if (after != log) {
    const std::vector<std::string> today = TodaysLines(before);
    const std::vector<std::string> now = LinesOf(logPath);
    FUZZ_CHECK(now.size() >= today.size());
    FUZZ_CHECK(std::equal(today.begin(), today.end(), now.end() - static_cast<long>(today.size())));
  }
  return 0;
}
