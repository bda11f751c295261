// For the format tests: one small report of each kind, the same in every
// format, with figures small enough to lay out by hand.
#pragma once

#include "tallystat/report.h"

namespace ctv::fixtures {

// Three conferences of Rime: a total of 4,000 and more, one of exactly
// 1,000 whose name holds a comma and quotes, and a code page 437 name
// (0x90 is E with an acute accent).
inline Report Top() {
  Report r;
  r.kind = ReportKind::kTop;
  r.network = "Rime";
  r.from = "2026-12-01";
  r.to = "2026-12-24";
  r.top = {{"GENERAL", 3100, 1234, 4334}, {"SYSOPS, \"HQ\"", 5, 995, 1000}, {"CAF\x90", 7, 0, 7}};
  return r;
}

// Two conferences silent for 90 days, each with one direction never seen.
inline Report Dead() {
  Report r;
  r.kind = ReportKind::kDead;
  r.network = "Rime";
  r.from = "2026-09-26";
  r.to = "2026-12-24";
  r.days = 90;
  r.dead = {{"OLDNET", "2026-03-04", ""}, {"Z", "", "2026-09-25"}};
  return r;
}

// Three months of every network, the middle one without traffic.
inline Report Months() {
  Report r;
  r.kind = ReportKind::kMonths;
  r.from = "2026-10-01";
  r.to = "2026-12-31";
  r.periods = {{"2026-10", 120, 80, 5}, {"2026-11", 0, 0, 0}, {"2026-12", 1500, 2500, 12}};
  return r;
}

// Two days of Rime.
inline Report Days() {
  Report r;
  r.kind = ReportKind::kDays;
  r.network = "Rime";
  r.from = "2026-12-01";
  r.to = "2026-12-02";
  r.periods = {{"2026-12-01", 3, 1, 2}, {"2026-12-02", 0, 2, 1}};
  return r;
}

}  // namespace ctv::fixtures
