#include "common/log_grammar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ctv {
namespace {

TEST(LogGrammar, LineKinds) {
  EXPECT_TRUE(IsSeparatorLine("******"));
  EXPECT_TRUE(IsSeparatorLine(std::string(62, '*')));
  EXPECT_FALSE(IsSeparatorLine("*****"));

  EXPECT_TRUE(IsDateLine("01-15-95"));
  EXPECT_TRUE(IsDateLine("01-15-95 (14:30) IMPORT"));
  EXPECT_FALSE(IsDateLine("01-15"));    // shorter than 6
  EXPECT_FALSE(IsDateLine("01-5-95"));  // column 6 is "9"
  EXPECT_EQ(DateOf("01-15-95 (14:30) IMPORT"), "01-15-95");
  EXPECT_EQ(MonthOf("01-15-95"), "01");
}

TEST(LogGrammar, TodaysImportRun) {
  EXPECT_TRUE(IsTodaysImportRun("01-15-95 (14:30) IMPORT from hub", "01-15-95"));
  EXPECT_FALSE(IsTodaysImportRun("01-14-95 (14:30) IMPORT from hub", "01-15-95"));
  EXPECT_FALSE(IsTodaysImportRun("01-15-95 (14:30) import from hub", "01-15-95"));
  EXPECT_FALSE(IsTodaysImportRun("01-15-95 (14:30)IMPORT from hub", "01-15-95"));    // column 17
  EXPECT_FALSE(IsTodaysImportRun("01-15-95 (14:30)  IMPORT from hub", "01-15-95"));  // column 19
  EXPECT_FALSE(IsTodaysImportRun("01-15-95 (14:30) IMPOR", "01-15-95"));
}

TEST(LogGrammar, ExtractConference) {
  struct Case {
    std::string line;
    const char* name;
    const char* count;
  } cases[] = {
      {"      12 exported in GENERAL.", "GENERAL", "12"},
      {"   3 messages exported in RIME.SYSOPS.", "RIME.SYSOPS", "3"},
      {"   7 exported in GENERAL", "", "7"},
      {"exported in GENERAL.", "GENERAL", ""},
      {"      12 exported in", "", "12"},
      {"      12 exported in ", "", "12"},
      {"      12 exported in .GENERAL", "", "12"},
      // 30 characters and a dot: only what stands before the last dot of the first 24.
      {"   5 exported in ABCDEFGHIJ.KLMNOPQRSTUVWXYZ1234.", "ABCDEFGHIJ", "5"},
      {"   5 exported in ABCDEFGHIJKLMNOPQRSTUVWXYZ1234.", "", "5"},
      {"      123456789 exported in BIG.", "BIG", "12345678"},
      {"      12a exported in GENERAL.", "GENERAL", "12a"},
      {"      12 Exported in GENERAL.", "", ""},
      {"no phrase here.", "", ""},
      {"", "", ""},
      // The date of a date line becomes its count text.
      {"01-15-95 5 exported in NET.", "NET", "01-15-95"},
      // A first occurrence without a count is replaced by a later one.
      {"exported in A. 4 exported in B.", "B", "exported"},
  };
  for (const Case& c : cases) {
    ConferenceField f = ExtractConference(c.line, "exported in");
    EXPECT_EQ(f.name, c.name) << c.line;
    EXPECT_EQ(f.countText, c.count) << c.line;
  }
}

// The phrase found wherever it stands, in lines of every length (the
// search tests many positions at once and the rest one by one), behind
// decoys that share its first bytes.
TEST(LogGrammar, ExtractConferenceAtEveryPosition) {
  for (std::size_t pad = 0; pad < 70; ++pad) {
    for (std::size_t tail = 0; tail < 20; ++tail) {
      const std::string decoys(pad, ' ');
      std::string line = "7 " + decoys + "ex exporte exported i exported in N" + std::string(tail, 'x') + ".";
      ConferenceField f = ExtractConference(line, "exported in");
      // The name and its "." within the 24 characters after the phrase.
      EXPECT_EQ(f.name, tail + 2 <= 24 ? "N" + std::string(tail, 'x') : "") << line;
      EXPECT_EQ(f.countText, "7") << line;
      // Cut just before the phrase is complete: no conference.
      line.resize(line.find("exported in") + 10);
      EXPECT_EQ(ExtractConference(line, "exported in").name, "") << line;
      EXPECT_EQ(ExtractConference(line, "exported in").countText, "") << line;
    }
  }
}

// Both phrases at once give what each phrase gives alone: lines built
// from pieces that hold both phrases, parts of them, their shared end
// without its first letters and their places at the line's start, end and
// at every offset.
TEST(LogGrammar, ExtractBothConferencesAsEachAlone) {
  const char* const pieces[] = {
      "exported in ", "imported in ",  "ported in ", "xported in ", "mported in ",    "exported in",   "12 ", "7", " ",
      "A.",           "RIME.SYSOPS. ", "ex",         "im",          "eximported in ", "imexported in "};
  const std::size_t n = sizeof pieces / sizeof pieces[0];
  std::size_t checked = 0;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t c = 0; c < n; ++c)
        for (std::size_t pad : {0, 1, 17}) {
          const std::string line = std::string(pad, ' ') + pieces[a] + pieces[b] + pieces[c] + "N.";
          const ConferenceFields both = ExtractBothConferences(line);
          const ConferenceField exported = ExtractConference(line, kExportPhrase);
          const ConferenceField imported = ExtractConference(line, kImportPhrase);
          ASSERT_EQ(both.exported.name, exported.name) << line;
          ASSERT_EQ(both.exported.countText, exported.countText) << line;
          ASSERT_EQ(both.imported.name, imported.name) << line;
          ASSERT_EQ(both.imported.countText, imported.countText) << line;
          // The views point into the line, as ExtractConference's do.
          ASSERT_EQ(both.exported.name.data(), exported.name.data()) << line;
          ASSERT_EQ(both.imported.countText.data(), imported.countText.data()) << line;
          ++checked;
        }
  EXPECT_EQ(checked, n * n * n * 3);
  const ConferenceFields mixed = ExtractBothConferences("      3 exported in A. 4 imported in B.");
  EXPECT_EQ(mixed.exported.name, "A. 4 imported in B");
  EXPECT_EQ(mixed.imported.name, "B");
  EXPECT_EQ(mixed.imported.countText, "3");
}

// The shortcut for the usual conference line gives what the search of the
// whole line gives: counts of every length and sign, names around the
// 24-byte cut and the dots in it, the other phrase inside the name, lines
// around the 16- and 32-byte blocks the shortcut tests at once.
TEST(LogGrammar, UsualLineShortcutAsSearch) {
  const char* const counts[] = {"7",     "12",       "295",       "-5",         "+4",      "12a",
                                "1,234", "99999999", "123456789", "2147483647", "01-15-95"};
  const char* const names[] = {"",
                               "A.",
                               "OS2.",
                               "Medical.",
                               "RIME.Sound Sysop Science.",
                               "ILINK.Linux OS2 Windows.",
                               "ABCDEFGHIJKLMNOPQRSTUVW.",
                               "ABCDEFGHIJKLMNOPQRSTUVWX.",
                               "ABCDEFGHIJ.KLMNOPQRSTUVWXYZ1234.",
                               "no dot",
                               ".",
                               "A. 4 imported in B.",
                               "A. 4 exported in B.",
                               "imported in B.",
                               "A imported in",
                               "X.imported in Y.Z"};
  const char* const phrases[] = {"exported in ",  "imported in ", "exported in",
                                 "exported  in ", "Exported in ", "importedin "};
  std::size_t checked = 0;
  for (std::size_t blanks : {0, 1, 6, 9, 15, 16, 17})
    for (const char* count : counts)
      for (const char* phrase : phrases)
        for (const char* name : names)
          for (const char* end : {"", "\r", "  "}) {
            const std::string line = std::string(blanks, ' ') + count + " " + phrase + name + end;
            for (std::string_view p : {kExportPhrase, kImportPhrase}) {
              const ConferenceField fast = ExtractConference(line, p);
              const ConferenceField search = ExtractConferenceBySearch(line, p);
              ASSERT_EQ(fast.name.data(), search.name.data()) << line;
              ASSERT_EQ(fast.name, search.name) << line;
              ASSERT_EQ(fast.countText.data(), search.countText.data()) << line;
              ASSERT_EQ(fast.countText, search.countText) << line;
              ASSERT_EQ(fast.count, ParseCount(fast.countText)) << line;
            }
            const ConferenceFields both = ExtractBothConferences(line);
            const ConferenceFields bySearch = ExtractBothConferencesBySearch(line);
            for (auto [a, b] :
                 {std::pair{both.exported, bySearch.exported}, std::pair{both.imported, bySearch.imported}}) {
              ASSERT_EQ(a.name.data(), b.name.data()) << line;
              ASSERT_EQ(a.name.size(), b.name.size()) << line;
              ASSERT_EQ(a.countText.data(), b.countText.data()) << line;
              ASSERT_EQ(a.countText.size(), b.countText.size()) << line;
              ASSERT_EQ(a.count, b.count) << line;
            }
            ++checked;
          }
  EXPECT_EQ(checked, 7u * 11 * 6 * 16 * 3);

  // Worked out by hand.
  const ConferenceField usual = ExtractConference("      295 exported in RIME.Sound Sysop Science.", kExportPhrase);
  // The 24 bytes after the phrase, "RIME.Sound Sysop Science", end
  // without the final dot: the name ends before the one after "RIME".
  EXPECT_EQ(usual.name, "RIME");
  EXPECT_EQ(usual.countText, "295");
  EXPECT_EQ(usual.count, 295);
  const ConferenceFields inName = ExtractBothConferences("   8 imported in A. 4 exported in B.");
  EXPECT_EQ(inName.imported.name, "A. 4 exported in B");
  EXPECT_EQ(inName.exported.name, "B");
  EXPECT_EQ(inName.exported.count, 8);
}

// The cut of a line in a reader's buffer, whose bytes go on past its end
// (here with dots and both phrases, which must not be taken for the line's):
// for every line it cuts, what the searching forms give; and it cuts every
// usual line it is meant for.
TEST(LogGrammar, UsualReadableLineAsSearch) {
  const char* const counts[] = {"7", "295", "-5", "12a", "1,234", "99999999", "123456789"};
  const char* const names[] = {"",
                               "A.",
                               "OS2.",
                               "Medical.",
                               "RIME.Sound Sysop Science.",
                               "ABCDEFGHIJKLMNOPQRSTUVW.",
                               "ABCDEFGHIJKLMNOPQRSTUVWX.",
                               "ABCDEFGHIJ.KLMNOPQRSTUVWXYZ1234.",
                               "no dot",
                               ".",
                               "A. 4 imported in B.",
                               "A. 4 exported in B.",
                               "A.imported in",
                               "Aimportedin B.",
                               "Programming Gaming.",
                               "A. 4 imported in B. and so on to the 64th byte and past it.",
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ.abcdefg imported in Q.",
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ.abcdefghijklmnop.Q."};
  const std::string after(kReadablePast, '.');
  const std::string tempting = ". 4 imported in X. 5 exported in Y." + after;
  std::size_t cut = 0;
  for (std::size_t blanks : {0, 1, 6, 9, 14, 15, 16})
    for (const char* count : counts)
      for (const char* phrase : {"exported in ", "imported in ", "exported  in ", "importedin "})
        for (const char* name : names) {
          const std::string line = std::string(blanks, ' ') + count + " " + phrase + name;
          const std::string buffer = line + tempting;
          const std::string_view view(buffer.data(), line.size());
          char which = 0;
          ConferenceField field;
          const bool readable = CutUsualReadableLine(view, which, field);
          char usualWhich = 0;
          ConferenceField usual;
          const bool isUsual = CutUsualLine(view, usualWhich, usual);
          // Meant for: the count's blank within the first 16 bytes, at most
          // 64 bytes, at most 32 places after the phrase where the other
          // one could start.
          const std::size_t countEnd = blanks + std::strlen(count);
          const bool meant = countEnd < 16 && line.size() >= 16 && line.size() <= kReadableLine &&
                             line.size() <= countEnd + 12 + 11 + 31;
          ASSERT_EQ(readable, isUsual && meant) << line;
          if (!readable) continue;
          ++cut;
          const ConferenceFields bySearch = ExtractBothConferencesBySearch(view);
          const ConferenceField& mine = which == 'e' ? bySearch.exported : bySearch.imported;
          const ConferenceField& other = which == 'e' ? bySearch.imported : bySearch.exported;
          ASSERT_EQ(which, usualWhich) << line;
          ASSERT_EQ(field.name.data(), mine.name.data()) << line;
          ASSERT_EQ(field.name.size(), mine.name.size()) << line;
          ASSERT_EQ(field.countText.data(), mine.countText.data()) << line;
          ASSERT_EQ(field.countText.size(), mine.countText.size()) << line;
          ASSERT_EQ(field.count, mine.count) << line;
          ASSERT_TRUE(other.name.empty() && other.countText.empty()) << line;
        }
  EXPECT_GT(cut, 500u);

  // Worked out by hand, the bytes after the line tempting.
  for (const char* line :
       {"      295 exported in RIME.Sound Sysop Science.", "  3 imported in OS2.", "     12 imported in Medical"}) {
    const std::string buffer = line + tempting;
    char which = 0;
    ConferenceField field;
    ASSERT_TRUE(CutUsualReadableLine(std::string_view(buffer.data(), std::strlen(line)), which, field)) << line;
    if (which == 'e') {
      EXPECT_EQ(field.name, "RIME");
      EXPECT_EQ(field.count, 295);
    } else if (field.count == 3) {
      EXPECT_EQ(field.name, "OS2");
    } else {
      EXPECT_EQ(field.count, 12);
      EXPECT_EQ(field.name, "");  // no dot within the line
    }
  }
}

TEST(LogGrammar, ParseCount) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"12", 12},
               {"-5", -5},
               {"+7", 7},
               {"12a", 0},
               {"1,234", 0},
               {"", 0},
               {"-", 0},
               {"  42", 42},
               {"99999999", 99999999},
               {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1},
               {"2147483648", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseCount(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace ctv
