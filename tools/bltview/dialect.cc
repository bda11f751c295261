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

}  // namespace

std::string_view DialectName(Dialect d) { return kNames[static_cast<std::size_t>(d)]; }

std::optional<Dialect> DialectNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Dialect>(i);
  return std::nullopt;
}

Dialect DetectDialect(std::string_view bytes) {
  std::array<std::size_t, kNames.size()> count{};
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t i) -> uint8_t { return i < n ? p[i] : 0; };
  for (std::size_t i = 0; i < n; ++i) {
    switch (p[i]) {
      case '@':
        if (at(i + 1) == 'X' && IsHex(at(i + 2)) && IsHex(at(i + 3))) {
          ++count[static_cast<std::size_t>(Dialect::kPcboard)];
        } else if (IsHex(at(i + 1)) && IsHex(at(i + 2)) && at(i + 3) == '@') {
          ++count[static_cast<std::size_t>(Dialect::kWildcat)];
        }
        break;
      case 0x01:
        if (IsCtrlAColour(at(i + 1))) ++count[static_cast<std::size_t>(Dialect::kSynchronet)];
        break;
      case '|':
        if (IsDigit(at(i + 1)) && IsDigit(at(i + 2)) && (at(i + 1) - '0') * 10 + (at(i + 2) - '0') <= 31)
          ++count[static_cast<std::size_t>(Dialect::kPipe)];
        break;
      case 0x03:
        if (IsDigit(at(i + 1))) ++count[static_cast<std::size_t>(Dialect::kWwiv)];
        break;
      case 0x16:
        if (at(i + 1) >= 0x01 && at(i + 1) <= 0x08) ++count[static_cast<std::size_t>(Dialect::kAvatar)];
        break;
      case 0x19:  // a repeat: the character and its count follow
        if (i + 2 < n) ++count[static_cast<std::size_t>(Dialect::kAvatar)];
        break;
      default:
        break;
    }
  }
  std::size_t best = 0;
  for (std::size_t d = 1; d < count.size(); ++d)
    if (count[d] > count[best]) best = d;
  return static_cast<Dialect>(best);
}

}  // namespace bltview
