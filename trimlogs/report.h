// The change report below the title box: the log's size and line count
// before and after the trim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trimlogs/trimmer.h"

namespace ctv {

void ShowChangeReport(TrimLogs& t);
void DrawReportRule(TrimLogs& t, std::size_t width);
void WriteDifference(TrimLogs& t, int64_t difference, std::size_t width);

}  // namespace ctv
