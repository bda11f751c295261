// The trimmer's driver: set-up and its checks, the export and the import
// pass, the final messages, and the syntax screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trimlogs/trimmer.h"

namespace ctv {

void RunTrimLogs(TrimLogs& t);  // the whole run; raises RunError to end early
void TrimSetUp(TrimLogs& t);
// The steps of the run between set-up and the final messages.
void RunExportPass(TrimLogs& t);
void PrepareImportPass(TrimLogs& t);  // line count, totals cleared, ProgressNumber 1001
void StartImportPass(TrimLogs& t);    // the import direction, the status row cleared
[[noreturn]] void ShowCommandLineError(TrimLogs& t);
std::string GetLogSizeText(TrimLogs& t);

}  // namespace ctv
