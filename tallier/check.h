// tallier --check CFG: a dry run. Reads the configuration as a run does and
// tells, line by line, what each line holds and what it comes to on this
// host: the host paths, whether the logs can be read and the bulletins
// written, the program directory and the archiver as a run would find
// them, each log's dates, lines and coming rollover, and the conference
// names that its counting cuts, merges or drops. It writes no file, draws
// no screen and starts no program.
#pragma once

#include <string>
#include <vector>

namespace ctv {

struct Tallier;

struct CheckReport {
  std::string text;                   // the report, one fact a line
  std::vector<std::string> problems;  // what would keep a run from working
};

// The dry run on `t`, whose program.args hold the configuration file's
// name and whose host and clock are those of the run.
CheckReport CheckBoard(Tallier& t);

// The whole of "tallier --check ARGS...": the report on standard output;
// 0 when a run would work, 1 when it would not (the problems listed last).
int RunCheck(const std::vector<std::string>& args);

}  // namespace ctv
