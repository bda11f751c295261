/*
 * Holds what the report writers share and the switch that picks one of them. FormatReport passes
 * text, CSV, JSON and HTML the report alone; the six bulletin formats all go to FormatBulletin,
 * told apart by their BulletinFormat, and also get the style. LargestBarValue finds the scale that
 * BarCells applies to each row, so a writer must measure its bars by the same values.
 */
#include "tallystat/format.h"

#include <algorithm>

#include "platform/cp437.h"

namespace ctv {

std::string WithSeparators(int64_t n) {
  const bool negative = n < 0;
  std::string digits = std::to_string(n);
  // The sign is cut from the text instead of negating n, which would overflow for the lowest
  // int64_t.
  if (negative) digits.erase(0, 1);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is left: in 1234567 before the 2 and the 5.
    // The test on i keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string Utf8Text(std::string_view cp437) {
  std::string out;
  for (const char ch : cp437) {
    // Where char is signed, bytes from 0x80 up are negative; as uint8_t they compare and convert
    // by their code page value.
    const auto byte = static_cast<uint8_t>(ch);
    if (byte >= 0x20 && byte < 0x7F)
      out += ch;
    else
      out += platform::Cp437ToUtf8(byte);
  }
  return out;
}

std::string TitleText(const Report& r) {
  std::string what;
  switch (r.kind) {
    case ReportKind::kTop:
      what = r.direction == DirectionFilter::kExport   ? "Top conferences by exports"
             : r.direction == DirectionFilter::kImport ? "Top conferences by imports"
                                                       : "Top conferences by messages";
      break;
    case ReportKind::kDead:
      what = "Conferences without messages for " + std::to_string(r.days) + (r.days == 1 ? " day" : " days");
      break;
    case ReportKind::kMonths:
      what = "Messages per month";
      break;
    case ReportKind::kDays:
      what = "Messages per day";
      break;
  }
  if (!r.network.empty()) what += " in " + Utf8Text(r.network);
  return what + ", " + r.from + " to " + r.to;
}

int64_t BarCells(int64_t value, int64_t largest, int64_t cells) {
  if (value <= 0 || largest <= 0) return 0;
  // Adding half of largest rounds to nearest: 5 of 10 in 5 cells is (25 + 5) / 10 = 3. A value of
  // 1 against 1000 in 40 cells would round to 0 and is raised to 1.
  return std::max<int64_t>(1, (value * cells + largest / 2) / largest);
}

int64_t LargestBarValue(const Report& r) {
  int64_t largest = 0;
  if (r.kind == ReportKind::kTop)
    for (const TopRow& row : r.top) largest = std::max(largest, row.total);
  if (r.kind == ReportKind::kMonths || r.kind == ReportKind::kDays)
    for (const PeriodRow& row : r.periods) largest = std::max(largest, row.exportCount + row.importCount);
  return largest;
}

std::string FormatReport(const Report& report, ReportFormat format, const ReportStyle& style) {
  switch (format) {
    case ReportFormat::kText:
      return FormatText(report);
    case ReportFormat::kCsv:
      return FormatCsv(report);
    case ReportFormat::kJson:
      return FormatJson(report);
    case ReportFormat::kHtml:
      return FormatHtml(report);
    case ReportFormat::kPcb:
      return FormatBulletin(report, BulletinFormat::kPcb, style);
    case ReportFormat::kPcb2:
      return FormatBulletin(report, BulletinFormat::kPcb2, style);
    case ReportFormat::kAnsi:
      return FormatBulletin(report, BulletinFormat::kAnsi, style);
    case ReportFormat::kAnsi2:
      return FormatBulletin(report, BulletinFormat::kAnsi2, style);
    case ReportFormat::kAscii:
      return FormatBulletin(report, BulletinFormat::kAscii, style);
    case ReportFormat::kAscii2:
      return FormatBulletin(report, BulletinFormat::kAscii2, style);
  }
  return {};
}

}  // namespace ctv
