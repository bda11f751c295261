#include "common/log_grammar.h"

#include <cstring>
#include <limits>

namespace ctv {

namespace {

// Where `phrase` first stands in `line` from `from` on, npos when nowhere:
// for a phrase of 8 bytes or more, its first 8 bytes compared as one word
// at each position (the lines are short; most hold the phrase near their
// start or not at all).
std::size_t FindPhrase(std::string_view line, std::string_view phrase, std::size_t from) {
  if (phrase.size() < 8) return line.find(phrase, from);
  if (line.size() < phrase.size()) return std::string_view::npos;
  uint64_t head;
  std::memcpy(&head, phrase.data(), 8);
  const char* p = line.data();
  for (std::size_t i = from, last = line.size() - phrase.size(); i <= last; ++i) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word != head) continue;
    std::size_t k = 8;
    while (k < phrase.size() && p[i + k] == phrase[k]) ++k;
    if (k == phrase.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

ConferenceField ExtractConference(std::string_view line, std::string_view phrase) {
  ConferenceField field;
  std::size_t from = 0;
  for (;;) {
    std::size_t i = FindPhrase(line, phrase, from);
    if (i == std::string_view::npos) return field;
    from = i + 1;

    // The name: after the phrase and one more character, at most 24, ending
    // before its last "." (empty without one).
    std::string_view name = i + 12 <= line.size() ? line.substr(i + 12, 24) : std::string_view();
    std::size_t dot = name.rfind('.');
    field.name = (dot == std::string_view::npos) ? std::string_view() : name.substr(0, dot);

    // The count: from the first non-blank up to the next blank, both before
    // the phrase. Without such a blank no later start can have one either.
    std::size_t k = line.find_first_not_of(' ');
    if (k > i) continue;
    std::size_t j = line.find(' ', k);
    if (j == std::string_view::npos || j > i) continue;
    field.countText = line.substr(k, std::min<std::size_t>(j - k, 8));
    return field;
  }
}

int32_t ParseCount(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p == text.size()) return 0;
  int64_t value = 0;
  for (; p < text.size(); ++p) {
    if (text[p] < '0' || text[p] > '9') return 0;
    value = value * 10 + (text[p] - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace ctv
