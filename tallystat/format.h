// What the report formats share: numbers as people read them, conference
// names for pages in UTF-8, the report's title, bars scaled to the largest
// value, and one writer per format behind FormatReport.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bulletin_style.h"
#include "tallystat/report.h"

namespace ctv {

// 1234567 as "1,234,567".
std::string WithSeparators(int64_t n);

// A text of the logs (code page 437 bytes) in UTF-8: printable ASCII stays,
// every other byte becomes the character the PC shows for it.
std::string Utf8Text(std::string_view cp437);

// The report's title in words, for the text and the HTML page: what it
// shows, the network when there is one, and the period.
std::string TitleText(const Report& r);

// The cells of a bar for `value` when `largest` fills `cells` cells: the
// nearest whole number (halves up), at least 1 for a value above 0.
int64_t BarCells(int64_t value, int64_t largest, int64_t cells);

// The largest bar value of the report's rows: totals for `top`, export plus
// import for `months` and `days`, 0 for `dead`.
int64_t LargestBarValue(const Report& r);

std::string FormatText(const Report& r);
std::string FormatCsv(const Report& r);
std::string FormatJson(const Report& r);
std::string FormatHtml(const Report& r);
std::string FormatBulletin(const Report& r, BulletinFormat format, const ReportStyle& style);

}  // namespace ctv
