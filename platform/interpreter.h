// Running a command tail through the command interpreter. The tail is a
// list of words (each path one word, blanks and all); a trailing "> NUL" is
// a redirection of the output to /dev/null, not a word. With COMSPEC set,
// that program is started with the words as its arguments. With COMSPEC
// unset, the layer stands in for the interpreter: for "/C PROGRAM ARGS..."
// it starts PROGRAM, found along PATH in any letter case with ".EXE"
// optional, with ARGS. No shell ever sees a word.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace platform {

// The tail as shown in messages and logs: the words joined by single blanks.
std::string JoinWords(const std::vector<std::string>& words);

// Starts the interpreter with `words` ("/C", "PKZIP.EXE", ...) and waits.
// `outputToNull`: the tail's "> NUL", standard output and error to
// /dev/null; without it they are the program's own. A break pending before
// the start, or arriving while it runs (the host passes it on, see
// process.h), raises RunError(255).
// `timeLimitMs`: how long it may run (0: no limit), see Command.
ProcessResult RunThroughInterpreter(Host& host, const std::vector<std::string>& words, bool outputToNull,
                                    int timeLimitMs = 0);

// The host path of a program found along PATH as the interpreter would find
// it (exact name, any letter case, ".EXE" optional); empty when not found.
// PATH separates host directories with ":", as on this host; the current
// directory is searched only when PATH names it. A program with a directory
// part is looked for in that directory only.
std::string FindOnPath(Host& host, const std::string& program);

// The host path of the interpreter that COMSPEC names: a path as a DOS
// path, a bare name along PATH; empty when it is not found.
std::string ResolveInterpreter(Host& host, const std::string& comspec);

}  // namespace platform
