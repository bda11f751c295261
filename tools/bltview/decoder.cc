#include "tools/bltview/decoder.h"

#include <algorithm>
#include <charconv>

#include "platform/sgr.h"

namespace bltview {
namespace {

constexpr std::size_t kMaxCodeLength = 64;

int HexValue(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

// The numbers of a parameter list "1;;34": an empty one is 0; a number too
// large for an int is taken as a large number that no code uses.
std::vector<int> Parameters(std::string_view params) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = std::min(params.find(';', start), params.size());
    std::string_view p = params.substr(start, end - start);
    int value = 0;
    if (!p.empty() && std::from_chars(p.data(), p.data() + p.size(), value).ec != std::errc()) {
      value = 9999;
    }
    out.push_back(value);
    if (end == params.size()) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

void Decoder::Feed(std::string_view bytes) {
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (heldCtrlZ_) {
      heldCtrlZ_ = false;
      Byte(0x1A);  // it did not end the input: an ordinary byte
    }
    if (b == 0x1A && state_ == State::kText) {
      heldCtrlZ_ = true;
      continue;
    }
    Byte(b);
  }
}

void Decoder::Finish() {
  FlushPending();
  heldCtrlZ_ = false;
  if (!row_.empty() || col_ > 0) EndRow();
}

void Decoder::Byte(uint8_t b) {
  switch (state_) {
    case State::kText:
      if (b == '@') {
        pending_ = "@";
        state_ = State::kAt;
      } else if (b == 0x1B) {
        pending_ = "\x1b";
        state_ = State::kEsc;
      } else {
        Text(b);
      }
      return;
    case State::kAt:
      if (b == 'X') {
        pending_ += 'X';
        state_ = State::kAtX;
        return;
      }
      break;
    case State::kAtX:
      if (HexValue(b) >= 0) {
        pending_ += static_cast<char>(b);
        state_ = State::kAtXDigit;
        return;
      }
      break;
    case State::kAtXDigit:
      if (int low = HexValue(b); low >= 0) {
        attr_ = static_cast<uint8_t>(HexValue(static_cast<uint8_t>(pending_[2])) << 4 | low);
        pending_.clear();
        state_ = State::kText;
        return;
      }
      break;
    case State::kEsc:
      if (b == '[') {
        pending_ += '[';
        state_ = State::kCsi;
        return;
      }
      break;
    case State::kCsi:
      if (b >= 0x20 && b <= 0x3F && pending_.size() < kMaxCodeLength) {
        pending_ += static_cast<char>(b);
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        std::string code = std::move(pending_);
        pending_.clear();
        state_ = State::kText;
        Csi(std::string_view(code).substr(2), static_cast<char>(b));
        return;
      }
      break;
  }
  // The byte cannot continue the code: the code is shown as it stands and
  // the byte read afresh.
  FlushPending();
  Byte(b);
}

void Decoder::FlushPending() {
  std::string code = std::move(pending_);
  pending_.clear();
  state_ = State::kText;
  for (char c : code) Text(static_cast<uint8_t>(c));
}

void Decoder::Text(uint8_t b) {
  switch (b) {
    case 0x07:
      return;
    case 0x08:
      col_ = std::max(std::min(col_, kColumns) - 1, 0);
      return;
    case 0x09:
      col_ = std::min((std::min(col_, kColumns - 1) / 8 + 1) * 8, kColumns);
      return;
    case 0x0A:
      EndRow();
      return;
    case 0x0D:
      col_ = 0;
      return;
    default:
      Put(b);
  }
}

void Decoder::Put(uint8_t ch) {
  if (col_ >= kColumns) EndRow();  // the wrap waits for the next character
  const std::size_t at = static_cast<std::size_t>(col_);
  if (row_.size() <= at) row_.resize(at + 1, platform::Cell{' ', kStartAttribute});
  row_[at] = platform::Cell{ch, attr_};
  ++col_;
}

void Decoder::EndRow() {
  emit_(row_);
  row_.clear();
  col_ = 0;
}

void Decoder::Csi(std::string_view params, char final) {
  // Private and intermediate bytes ("?", " ") make a sequence no bulletin
  // colour code uses.
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) return;
  const int n = std::max(Parameters(params).front(), 1);
  switch (final) {
    case 'm':
      Sgr(params);
      break;
    case 'C':
      col_ = std::min(col_ + std::min(n, kColumns), kColumns);
      break;
    case 'D':
      col_ = std::max(std::min(col_, kColumns) - n, 0);
      break;
    case 'K':
      if (Parameters(params).front() == 0 && row_.size() > static_cast<std::size_t>(col_)) {
        row_.resize(static_cast<std::size_t>(col_));
      }
      break;
    default:
      break;
  }
}

// The attribute changes of ANSI.SYS: 0 reset, 1 bright, 2 and 22 normal
// intensity, 5 and 6 blink, 25 no blink, 7 reverse, 8 hidden, 30-37 and
// 40-47 the colours, 39 and 49 the defaults, 90-97 and 100-107 the bright
// colours.
void Decoder::Sgr(std::string_view params) {
  int fg = attr_ & 0x0F;
  int bg = (attr_ >> 4) & 0x07;
  bool blink = (attr_ & 0x80) != 0;
  for (int p : Parameters(params)) {
    if (p == 0) {
      fg = kStartAttribute & 0x0F;
      bg = 0;
      blink = false;
    } else if (p == 1) {
      fg |= 8;
    } else if (p == 2 || p == 22) {
      fg &= 7;
    } else if (p == 5 || p == 6) {
      blink = true;
    } else if (p == 25) {
      blink = false;
    } else if (p == 7) {
      const int oldFg = fg;
      fg = (fg & 8) | bg;
      bg = oldFg & 7;
    } else if (p == 8) {
      fg = bg;
    } else if (p >= 30 && p <= 37) {
      fg = (fg & 8) | platform::AnsiColourOf(p - 30);
    } else if (p == 39) {
      fg = (fg & 8) | 7;
    } else if (p >= 40 && p <= 47) {
      bg = platform::AnsiColourOf(p - 40);
    } else if (p == 49) {
      bg = 0;
    } else if (p >= 90 && p <= 97) {
      fg = 8 | platform::AnsiColourOf(p - 90);
    } else if (p >= 100 && p <= 107) {
      bg = platform::AnsiColourOf(p - 100);
    }
  }
  attr_ = static_cast<uint8_t>((blink ? 0x80 : 0) | bg << 4 | fg);
}

std::vector<Row> DecodeAll(std::string_view bytes) {
  std::vector<Row> rows;
  Decoder d([&rows](const Row& row) { rows.push_back(row); });
  d.Feed(bytes);
  d.Finish();
  return rows;
}

}  // namespace bltview
