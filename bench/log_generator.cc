/*
 * Builds a transfer log in memory one run at a time and writes it to a stream, with all variety
 * drawn from a single seeded Random. The conference names are drawn first, then the runs day by
 * day from the same generator, so adding, dropping or reordering a draw shifts the ones that
 * follow and changes the log for a given seed. The sizes of the runs written decide when a day is
 * full.
 */
#include "bench/log_generator.h"

#include <string>
#include <vector>

namespace bench {
namespace {

struct Random {
  std::uint64_t state;
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. The remainder is taken unsigned, so it can't be negative; n must be above
  // zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

const char* const kWords[] = {
    "General",  "Chat",   "Sysop",    "Corner",  "Programming", "Ham",    "Radio",   "For",     "Sale",    "Amiga",
    "Atari",    "Pascal", "Modems",   "Network", "Games",       "Music",  "Science", "Fiction", "Writers", "Cooking",
    "Garden",   "Travel", "Politics", "Humor",   "Medical",     "Legal",  "Windows", "OS2",     "Unix",    "Linux",
    "Graphics", "Sound",  "Trivia",   "Sports",  "Hockey",      "Soccer", "Chess",   "Trade",   "Jobs",    "Help",
};

// A few hundred names as a board carries them: one to three words, some
// with a network prefix ("RIME.", "ILINK."), a few longer than 18.
std::vector<std::string> ConferenceNames(Random& rnd, int count) {
  const char* const prefixes[] = {"", "", "", "RIME.", "ILINK.", "Intl "};
  std::vector<std::string> names;
  // A name already in the list is dropped and another drawn, so the loop ends only if count
  // distinct names can be formed.
  while (static_cast<int>(names.size()) < count) {
    std::string name = prefixes[rnd.Below(6)];
    const int words = 1 + rnd.Below(3);
    for (int w = 0; w < words; ++w) {
      if (w > 0) name += ' ';
      name += kWords[rnd.Below(static_cast<int>(sizeof kWords / sizeof kWords[0]))];
    }
    if (rnd.Below(8) == 0) name += " " + std::to_string(rnd.Below(99));
    bool seen = false;
    for (const std::string& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
  return names;
}

}  // namespace

long long WriteMonthLog(std::FILE* out, long long target, std::uint64_t seed) {
  Random rnd{seed};
  const std::vector<std::string> names = ConferenceNames(rnd, 300);
  const int days = 28;
  // A day ends after the run that reaches perDay, so the log comes out somewhat larger than
  // target. A target of 0 still gives one run a day.
  const long long perDay = target / days + 1;
  const long long runsPerDay = perDay / 900 + 1;  // a run is some 900 bytes
  long long written = 0;
  std::string run;
  for (int day = 1; day <= days; ++day) {
    long long dayBytes = 0;
    for (long long r = 0; dayBytes < perDay; ++r) {
      const bool import = rnd.Below(2) == 1;
      // Spreads the runs over the 1440 minutes of a day: with perDay 9000, runsPerDay is 11 and
      // run 3 starts at minute 392 to 396, 06:32 to 06:36. The modulo keeps the hour below 24 when
      // the day takes more runs than estimated.
      const long long minute = (r * 1440 / runsPerDay + rnd.Below(5)) % 1440;
      char header[96];
      std::snprintf(header, sizeof header, "01-%02d-95 (%02lld:%02lld) %s\r\n", day, minute / 60, minute % 60,
                    import ? "IMPORT mail run, inbound packet tossed" : "EXPORT mail run, outbound packet built");
      run = header;
      const char* phrase = import ? " imported in " : " exported in ";
      const int lines = 5 + rnd.Below(40);
      for (int i = 0; i < lines; ++i) {
        // Three draws in four pick from the first 60 names, so these get about 80% of the lines
        // and the others stay rare.
        const std::string& name = names[static_cast<std::size_t>(rnd.Below(rnd.Below(4) ? 60 : 300))];
        const int odd = rnd.Below(400);
        run += "      ";
        if (odd == 0) {
          run += "12a" + std::string(phrase) + name + ".\r\n";  // no number: counts zero
        } else if (odd == 1) {
          run += std::to_string(1 + rnd.Below(9)) + " messages" + phrase + name + ".\r\n";
        } else if (odd == 2) {
          run += std::to_string(rnd.Below(9)) + phrase + name + "\r\n";  // no ".": no conference
        } else {
          run += std::to_string(1 + rnd.Below(rnd.Below(10) ? 20 : 500)) + phrase + name + ".\r\n";
        }
      }
      const int chatter = rnd.Below(20);
      if (chatter == 0) run += "   Packing mail for the hub, please wait\r\n   Done.\r\n";
      if (chatter == 1) run += "\r\n";
      if (chatter == 2) run += "   " + std::string(230, '=') + "\r\n";  // longer than a line buffer
      if (chatter == 3) run += "****** packet resent ******\r\n";
      // Output still buffered can fail later, so the caller must check fclose too.
      if (std::fwrite(run.data(), 1, run.size(), out) != run.size()) return -1;
      dayBytes += static_cast<long long>(run.size());
    }
    written += dayBytes;
  }
  return written;
}

}  // namespace bench
