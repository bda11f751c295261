/*
 * Runs JudgeLeftover on real files: a table pairs the bytes of a log with those of a LOG.$$$, and
 * a loop writes both into a directory and compares the verdict. The contents are cut and joined
 * from one example log and its trimmed form. Spare rows come first, then unfinished ones.
 */
#include "trimlogs/leftover.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/trimlogs_support.h"

namespace ctv {
namespace {

using testing::Dos;
using testing::ExampleLog;
using testing::ExampleTrimmed;

// A LOG.$$$ beside the log, judged by the bytes of both: spare when the log
// has every line it holds, unfinished when it may be the only copy of some.
TEST(JudgeLeftover, ByTheBytesOfBothFiles) {
  const std::string trimmed = ExampleTrimmed();
  const std::string added = Dos({"01-16-95 (10:00) IMPORT Hub mail", "      4 imported in GENERAL."});
  // Cuts at the first 01-16-95; were that date absent, find would give npos and the whole log
  // would remain.
  const std::string beforeToday = ExampleLog().substr(0, ExampleLog().find("01-16-95"));
  const std::string marker = "      ***** End Of New Import Data *****";
  // Dropping 5 bytes leaves LOG.$$$ without a final line end, so its last line need only match the
  // start of the log's. The 07:31 row has today's date but other text, which makes it unfinished.
  const struct {
    const char* what;
    std::string log, temp;
    Leftover expected;
  } cases[] = {
      {"the log begins with it (its delete was missed, the relay added since)", trimmed + added, trimmed,
       Leftover::kSpare},
      {"empty", ExampleLog(), "", Leftover::kSpare},
      {"cut short before its summary was whole", beforeToday, trimmed.substr(0, trimmed.find(marker)),
       Leftover::kSpare},
      {"whole, and the log still holds today's lines (a run stopped before its rename)", ExampleLog(), trimmed,
       Leftover::kSpare},
      {"its last line cut short, the log holding today's lines", ExampleLog(), trimmed.substr(0, trimmed.size() - 5),
       Leftover::kSpare},
      {"whole, the log emptied by a write-back cut short", "", trimmed, Leftover::kUnfinished},
      {"whole, the log cut inside its summary", trimmed.substr(0, 120), trimmed, Leftover::kUnfinished},
      {"whole, the log cut before today's lines and a run added", beforeToday + added, trimmed, Leftover::kUnfinished},
      {"whole, the log's today's line another", beforeToday + Dos({"01-16-95 (07:31) IMPORT Hub mail"}), trimmed,
       Leftover::kUnfinished},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TestDir dir;
    const std::string log = dir.WriteFile("HUBRELAY.LOG", c.log);
    const std::string temp = dir.WriteFile("LOG.$$$", c.temp);
    // Both paths are strings, so swapping them would still compile.
    EXPECT_EQ(JudgeLeftover(platform::RealFiles(), log, temp), c.expected);
  }
}

}  // namespace
}  // namespace ctv
