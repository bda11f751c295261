#include "tools/bltview/dialect.h"

#include <array>
#include <cstdint>

namespace bltview {
namespace {

constexpr std::array<std::string_view, 7> kNames = {"ansi", "pcboard", "wildcat", "synchronet",
                                                    "pipe", "wwiv",    "avatar"};

bool IsHex(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'); }
bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// The Ctrl-A codes that set an attribute: the colours, the backgrounds,
// high intensity, blink and the normal attribute.
bool IsCtrlAColour(uint8_t b) {
  switch (b | 0x20) {  // letters in either case
    case 'k':
    case 'r':
    case 'g':
    case 'y':
    case 'b':
    case 'm':
    case 'c':
    case 'w':
    case 'h':
    case 'i':
    case 'n':
      return true;
    default:
      return b >= '0' && b <= '7';
  }
}

// The bytes that can start a code of some dialect.
constexpr std::array<bool, 256> kMayStartCode = [] {
  std::array<bool, 256> t{};
  for (int b : {int{'@'}, int{'|'}, 0x01, 0x03, 0x16, 0x19}) t[static_cast<std::size_t>(b)] = true;
  return t;
}();

}  // namespace

std::string_view DialectName(Dialect d) { return kNames[static_cast<std::size_t>(d)]; }

std::optional<Dialect> DialectNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Dialect>(i);
  return std::nullopt;
}

Dialect DetectDialect(std::string_view bytes) {
  std::array<std::size_t, kNames.size()> count{};
  auto tally = [&count](Dialect d) { ++count[static_cast<std::size_t>(d)]; };
  // The code (if any) that starts at q[0], q[1..3] being the bytes after
  // it or NULs past the end.
  auto look = [&tally](const uint8_t* q) {
    switch (q[0]) {
      case '@':
        if (q[1] == 'X' && IsHex(q[2]) && IsHex(q[3])) {
          tally(Dialect::kPcboard);
        } else if (IsHex(q[1]) && IsHex(q[2]) && q[3] == '@') {
          tally(Dialect::kWildcat);
        }
        break;
      case 0x01:
        if (IsCtrlAColour(q[1])) tally(Dialect::kSynchronet);
        break;
      case '|':
        if (IsDigit(q[1]) && IsDigit(q[2]) && (q[1] - '0') * 10 + (q[2] - '0') <= 31) tally(Dialect::kPipe);
        break;
      case 0x03:
        if (IsDigit(q[1])) tally(Dialect::kWwiv);
        break;
      case 0x16:
        if (q[1] >= 0x01 && q[1] <= 0x08) tally(Dialect::kAvatar);
        break;
      case 0x19:  // a repeat: the character and its count follow
        tally(Dialect::kAvatar);
        break;
      default:
        break;
    }
  };
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 < n; ++i)
    if (kMayStartCode[p[i]]) look(p + i);
  // The last bytes, from a copy with NULs after them; a repeat needs its
  // two bytes.
  for (; i < n; ++i) {
    uint8_t tail[4] = {};
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) tail[k] = p[i + k];
    if (tail[0] != 0x19 || i + 2 < n) look(tail);
  }
  std::size_t best = 0;
  for (std::size_t d = 1; d < count.size(); ++d)
    if (count[d] > count[best]) best = d;
  return static_cast<Dialect>(best);
}

}  // namespace bltview
