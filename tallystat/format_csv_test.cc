/*
 * Compares whole CSV outputs for the shared fixture reports with text written out by hand, then
 * varies one conference name to show when a field gets quotes. Both tests go through FormatReport,
 * so the choice of format is covered along with the rows.
 */
#include <gtest/gtest.h>

#include "tallystat/format.h"
#include "tallystat/format_fixtures.h"

namespace ctv {
namespace {

TEST(FormatCsvTest, EachReport) {
  const struct {
    const char* name;
    Report report;
    const char* csv;
  } cases[] = {
      {"top", fixtures::Top(),
       "conference,export,import,total\r\n"
       "GENERAL,3100,1234,4334\r\n"
       "\"SYSOPS, \"\"HQ\"\"\",5,995,1000\r\n"
       "CAFÉ,7,0,7\r\n"},
      {"dead", fixtures::Dead(),
       "conference,last_export,last_import\r\n"
       "OLDNET,2026-03-04,\r\n"
       "Z,,2026-09-25\r\n"},
      {"months", fixtures::Months(),
       "month,export,import,total,conferences\r\n"
       "2026-10,120,80,200,5\r\n"
       "2026-11,0,0,0,0\r\n"
       "2026-12,1500,2500,4000,12\r\n"},
      {"days", fixtures::Days(),
       "day,export,import,total,conferences\r\n"
       "2026-12-01,3,1,4,2\r\n"
       "2026-12-02,0,2,2,1\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReport(c.report, ReportFormat::kCsv, {}), c.csv) << c.name;

  // With no rows the header line still stands, so a reader finds the same columns.
  Report empty = fixtures::Dead();
  empty.dead.clear();
  EXPECT_EQ(FormatReport(empty, ReportFormat::kCsv, {}), "conference,last_export,last_import\r\n");
}

TEST(FormatCsvTest, NamesQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* name;
    const char* field;
  } cases[] = {
      {"PLAIN", "PLAIN"}, {"A,B", "\"A,B\""},       {"SAY \"HI\"", "\"SAY \"\"HI\"\"\""},
      {"\"", "\"\"\"\""}, {" SPACED ", " SPACED "}, {"\x01X", "☺X"},
  };
  // One row replaces the fixture's, so the quoting is seen alone. A lone quote becomes four: one
  // to open, two for the doubled quote, one to close. Outer spaces call for no quotes.
  for (const auto& c : cases) {
    Report r = fixtures::Top();
    r.top = {{c.name, 1, 2, 3}};
    EXPECT_EQ(FormatReport(r, ReportFormat::kCsv, {}),
              "conference,export,import,total\r\n" + std::string(c.field) + ",1,2,3\r\n")
        << c.name;
  }
}

}  // namespace
}  // namespace ctv
