/*
 * Compares whole JSON outputs for the shared fixture reports with text written out by hand, then
 * varies one conference name to check the escaping. Spacing, key order and line ends are part of
 * the comparison, so a change of layout that leaves the data alone fails here too.
 */
#include <gtest/gtest.h>

#include "tallystat/format.h"
#include "tallystat/format_fixtures.h"

namespace ctv {
namespace {

TEST(FormatJsonTest, EachReport) {
  const struct {
    const char* name;
    Report report;
    const char* json;
  } cases[] = {
      {"top", fixtures::Top(),
       "[\n"
       "  {\"conference\": \"GENERAL\", \"export\": 3100, \"import\": 1234, \"total\": 4334},\n"
       "  {\"conference\": \"SYSOPS, \\\"HQ\\\"\", \"export\": 5, \"import\": 995, \"total\": 1000},\n"
       "  {\"conference\": \"CAFÉ\", \"export\": 7, \"import\": 0, \"total\": 7}\n"
       "]\n"},
      {"dead", fixtures::Dead(),
       "[\n"
       "  {\"conference\": \"OLDNET\", \"last_export\": \"2026-03-04\", \"last_import\": null},\n"
       "  {\"conference\": \"Z\", \"last_export\": null, \"last_import\": \"2026-09-25\"}\n"
       "]\n"},
      {"months", fixtures::Months(),
       "[\n"
       "  {\"month\": \"2026-10\", \"export\": 120, \"import\": 80, \"total\": 200, \"conferences\": 5},\n"
       "  {\"month\": \"2026-11\", \"export\": 0, \"import\": 0, \"total\": 0, \"conferences\": 0},\n"
       "  {\"month\": \"2026-12\", \"export\": 1500, \"import\": 2500, \"total\": 4000, \"conferences\": 12}\n"
       "]\n"},
      {"days", fixtures::Days(),
       "[\n"
       "  {\"day\": \"2026-12-01\", \"export\": 3, \"import\": 1, \"total\": 4, \"conferences\": 2},\n"
       "  {\"day\": \"2026-12-02\", \"export\": 0, \"import\": 2, \"total\": 2, \"conferences\": 1}\n"
       "]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatReport(c.report, ReportFormat::kJson, {}), c.json) << c.name;

  // The kind stays set while the rows go: the outcome is an empty array, not an empty text.
  Report empty = fixtures::Months();
  empty.periods.clear();
  EXPECT_EQ(FormatReport(empty, ReportFormat::kJson, {}), "[]\n");
}

TEST(FormatJsonTest, NamesEscaped) {
  const struct {
    const char* name;
    const char* string;
  } cases[] = {
      {"A\\B", "\"A\\\\B\""},
      {"SAY \"HI\"", "\"SAY \\\"HI\\\"\""},
      {"</script>", "\"</script>\""},
      {"\x01\x90", "\"☺É\""},  // code page 437 bytes as the characters they show
  };
  for (const auto& c : cases) {
    Report r = fixtures::Top();
    r.top = {{c.name, 1, 2, 3}};
    EXPECT_EQ(FormatReport(r, ReportFormat::kJson, {}),
              "[\n  {\"conference\": " + std::string(c.string) + ", \"export\": 1, \"import\": 2, \"total\": 3}\n]\n")
        << c.name;
  }
}

}  // namespace
}  // namespace ctv
