#include "tools/bltview/decoder.h"

#include <algorithm>
#include <array>

#include "platform/sgr.h"

namespace bltview {
namespace {

constexpr std::size_t kMaxCodeLength = 64;

// Each byte's value as a hex digit, or -1: a table, as dense codes of
// random colours would defeat a branch's prediction.
constexpr std::array<int, 256> kHexValues = [] {
  std::array<int, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = (b >= '0' && b <= '9'   ? b - '0'
            : b >= 'A' && b <= 'F' ? b - 'A' + 10
            : b >= 'a' && b <= 'f' ? b - 'a' + 10
                                   : -1);
  }
  return t;
}();

int HexValue(uint8_t b) { return kHexValues[b]; }

// The numbers of a parameter list "1;;34": an empty one is 0; a number too
// large for an int is taken as a large number that no code uses. A code
// of at most 64 bytes has at most 32 of them.
struct Parameters {
  std::array<int, kMaxCodeLength / 2 + 1> values{};
  std::size_t count = 0;

  bool valid = true;  // only digits and ";": no private or intermediate bytes

  explicit Parameters(std::string_view params) {
    int value = 0;
    for (char c : params) {
      if (c == ';') {
        Push(value);
        value = 0;
      } else if (c >= '0' && c <= '9') {
        value = value > 99999 ? 9999999 : value * 10 + (c - '0');
      } else {
        valid = false;
      }
    }
    Push(value);
  }
  void Push(int value) {
    if (count < values.size()) values[count++] = value > 99999 ? 9999 : value;
  }
  int front() const { return values[0]; }
  const int* begin() const { return values.data(); }
  const int* end() const { return values.data() + count; }
};

// The attribute changes of ANSI.SYS: 0 reset, 1 bright, 2 and 22 normal
// intensity, 5 and 6 blink, 25 no blink, 7 reverse, 8 hidden, 30-37 and
// 40-47 the colours, 39 and 49 the defaults, 90-97 and 100-107 the bright
// colours.
uint8_t SgrAttribute(uint8_t attr, const Parameters& parameters) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool blink = (attr & 0x80) != 0;
  for (int p : parameters) {
    if (p == 0) {
      fg = Decoder::kStartAttribute & 0x0F;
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
  return static_cast<uint8_t>((blink ? 0x80 : 0) | bg << 4 | fg);
}

// The ten heart-code colours of a new user, from the COLOR OPTIONS of the
// default WWIV.INI in WWIV's documentation ("Displaying Text": Ctrl-C and
// a digit picks one): normal light grey, light cyan, yellow, magenta,
// white on blue, green, blinking light red, light magenta, light red,
// cyan.
constexpr uint8_t kWwivColours[10] = {7, 11, 14, 5, 31, 2, 140, 13, 12, 3};

// The PC colour of each Ctrl-A colour letter, or -1; the letters are in
// ANSI's order of colours, as are the background digits: the digit d
// names the colour of the d-th letter.
constexpr std::string_view kCtrlALetters = "krgybmcw";
constexpr std::array<int, 256> kCtrlAColours = [] {
  std::array<int, 256> t{};
  t.fill(-1);
  constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (std::size_t i = 0; i < kCtrlALetters.size(); ++i) t[static_cast<uint8_t>(kCtrlALetters[i])] = kPcOfAnsi[i];
  return t;
}();

// A pipe code 0-31, from Mystic's list of its display codes: 0-15 the
// foreground; 16-23 the background, 24-31 the background with the blink
// bit (a bright background with iCE colours). The other half of the
// attribute stays.
uint8_t PipeAttribute(uint8_t attr, int code) {
  return code < 16 ? static_cast<uint8_t>((attr & 0xF0) | code)
                   : static_cast<uint8_t>((attr & 0x0F) | (code - 16) << 4);
}

// Avatar's clear screen (Ctrl-L) also sets the attribute to cyan (FSC-0025).
constexpr uint8_t kAvatarClearAttribute = 0x03;

}  // namespace

Decoder::Decoder(std::function<void(const Row&)> emit, Dialect dialect) : emit_(std::move(emit)), dialect_(dialect) {
  if (dialect == Dialect::kPcboard || dialect == Dialect::kWildcat) startsCode_['@'] = true;
  if (dialect == Dialect::kPipe) startsCode_['|'] = true;
}

void Decoder::Feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (state_ == State::kText && !heldCtrlZ_) {
      if (b >= 0x20 && b != 0x7F && !startsCode_[b]) {
        Put(b);  // the common case: a character of the text
        continue;
      }
      if (const std::size_t used = WholeCode(p + i, n - i); used > 0) {
        i += used - 1;
        continue;
      }
    }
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

// A code that lies whole in the bytes at hand, at once: what the states
// do a byte at a time, for the codes that dense files are made of. 0 when
// there is none (the states then read the bytes).
std::size_t Decoder::WholeCode(const uint8_t* p, std::size_t n) {
  switch (p[0]) {
    case 0x1B:
      if (n >= 3 && p[1] == '[') {
        for (std::size_t j = 2; j < n; ++j) {
          if (p[j] >= 0x20 && p[j] <= 0x3F && j < kMaxCodeLength) continue;
          if (p[j] < 0x40 || p[j] > 0x7E) return 0;
          Csi(std::string_view(reinterpret_cast<const char*>(p) + 2, j - 2), static_cast<char>(p[j]));
          return j + 1;
        }
      }
      return 0;
    case '@':
      if (n >= 4 && dialect_ == Dialect::kPcboard && p[1] == 'X' && HexValue(p[2]) >= 0 && HexValue(p[3]) >= 0) {
        attr_ = static_cast<uint8_t>(HexValue(p[2]) << 4 | HexValue(p[3]));
        return 4;
      }
      if (n >= 4 && dialect_ == Dialect::kWildcat && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0 && p[3] == '@') {
        attr_ = static_cast<uint8_t>(HexValue(p[1]) << 4 | HexValue(p[2]));
        return 4;
      }
      return 0;
    case 0x01:
      if (n >= 2 && dialect_ == Dialect::kSynchronet) {
        if (CtrlAction(p[1])) return 2;
      }
      return 0;
    case '|':
      if (n >= 3 && dialect_ == Dialect::kPipe && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '9') {
        if (const int code = (p[1] - '0') * 10 + (p[2] - '0'); code <= 31) {
          attr_ = PipeAttribute(attr_, code);
          return 3;
        }
      }
      return 0;
    case 0x03:
      if (n >= 2 && dialect_ == Dialect::kWwiv && p[1] >= '0' && p[1] <= '9') {
        attr_ = kWwivColours[p[1] - '0'];
        return 2;
      }
      return 0;
    case 0x16:
      if (n >= 3 && dialect_ == Dialect::kAvatar && p[1] == 0x01) {
        attr_ = p[2] & 0x7F;
        return 3;
      }
      return 0;
    case 0x19:
      if (n >= 3 && dialect_ == Dialect::kAvatar) {
        for (int k = 0; k < p[2]; ++k) Text(p[1]);
        return 3;
      }
      return 0;
    default:
      return 0;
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
      if (b == 0x1B) {
        Begin(b, State::kEsc);
      } else if (b == '@' && dialect_ == Dialect::kPcboard) {
        Begin(b, State::kAt);
      } else if (b == '@' && dialect_ == Dialect::kWildcat) {
        Begin(b, State::kWcAt);
      } else if (b == 0x01 && dialect_ == Dialect::kSynchronet) {
        Begin(b, State::kCtrlA);
      } else if (b == '|' && dialect_ == Dialect::kPipe) {
        Begin(b, State::kPipe);
      } else if (b == 0x03 && dialect_ == Dialect::kWwiv) {
        Begin(b, State::kHeart);
      } else if (b == 0x16 && dialect_ == Dialect::kAvatar) {
        Begin(b, State::kAvtCommand);
      } else if (b == 0x19 && dialect_ == Dialect::kAvatar) {
        Begin(b, State::kAvtRepeat);
      } else if (b == 0x0C && dialect_ == Dialect::kAvatar) {
        attr_ = kAvatarClearAttribute;  // the screen is cleared: nothing of a stream to clear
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
    // Wildcat!'s colour @-codes: two hex digits between "@", background and
    // foreground as in a PC attribute ("@1F@" white on blue, a background
    // of 8 or more blinking), as its display-file documents list them.
    case State::kWcAt:
    case State::kWcDigit:
      if (HexValue(b) >= 0) {
        Continue(b, state_ == State::kWcAt ? State::kWcDigit : State::kWcDigits);
        return;
      }
      break;
    case State::kWcDigits:
      if (b == '@') {
        attr_ = static_cast<uint8_t>(HexValue(static_cast<uint8_t>(pending_[1])) << 4 |
                                     HexValue(static_cast<uint8_t>(pending_[2])));
        Done();
        return;
      }
      break;
    case State::kCtrlA:
      if (CtrlA(b)) return;
      break;
    case State::kPipe:
      if (b >= '0' && b <= '3') {
        Continue(b, State::kPipeDigit);
        return;
      }
      break;
    case State::kPipeDigit:
      if (const int n = (pending_[1] - '0') * 10 + (b - '0'); b >= '0' && b <= '9' && n <= 31) {
        attr_ = PipeAttribute(attr_, n);
        Done();
        return;
      }
      break;
    case State::kHeart:
      if (b >= '0' && b <= '9') {
        attr_ = kWwivColours[b - '0'];
        Done();
        return;
      }
      break;
    case State::kAvtCommand:
      if (AvtCommand(b)) return;
      break;
    case State::kAvtAttr:
      attr_ = b & 0x7F;  // the blink bit comes with its own command
      Done();
      return;
    case State::kAvtPosition:
      if (pending_.size() == 3) {
        Done();  // rows are not moved between in a stream
      } else {
        pending_ += static_cast<char>(b);
      }
      return;
    case State::kAvtRepeat:
      if (pending_.size() == 1) {
        pending_ += static_cast<char>(b);
      } else {
        const auto ch = static_cast<uint8_t>(pending_[1]);
        Done();
        for (int i = 0; i < b; ++i) Text(ch);
      }
      return;
    case State::kEnded:
      return;
  }
  // The byte cannot continue the code: the code is shown as it stands and
  // the byte read afresh.
  FlushPending();
  Byte(b);
}

void Decoder::Begin(uint8_t b, State next) {
  pending_.assign(1, static_cast<char>(b));
  state_ = next;
}

void Decoder::Continue(uint8_t b, State next) {
  pending_ += static_cast<char>(b);
  state_ = next;
}

void Decoder::Done() {
  pending_.clear();
  state_ = State::kText;
}

// Synchronet's Ctrl-A codes, from its "Attribute (Ctrl-A) Codes" page and
// the quick reference of its colour codes: a letter in either case. A
// colour letter sets the foreground's colour and keeps its intensity; a
// digit the background (in ANSI's order of colours); H adds high
// intensity, I blink; N (and its variants "-" and "_") is light grey on
// black. L clears the screen, ">" the rest of the row; "<" is a backspace,
// "[" a carriage return, "]" a line feed; a byte of 128 or more moves the
// cursor right by its value less 127. A shows a Ctrl-A; the pauses,
// delays and the output sync have nothing to show; Z ends what is shown.
// The text substitutions (the date, the time, the file codes) and other
// letters are shown as written.
bool Decoder::CtrlA(uint8_t b) {
  Done();
  if (CtrlAction(b)) return true;
  Begin(0x01, State::kCtrlA);
  return false;
}

bool Decoder::CtrlAction(uint8_t b) {
  const uint8_t lower = b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b | 0x20) : b;
  if (const int colour = kCtrlAColours[lower]; colour >= 0) {
    attr_ = static_cast<uint8_t>((attr_ & 0xF8) | colour);
  } else if (b >= '0' && b <= '7') {
    attr_ = static_cast<uint8_t>((attr_ & 0x8F) | kCtrlAColours[static_cast<uint8_t>(kCtrlALetters[b - '0'])] << 4);
  } else if (b >= 0x80) {
    col_ = std::min(std::min(col_, kColumns) + (b - 127), kColumns);
  } else {
    switch (lower) {
      case 'h':
        attr_ |= 0x08;
        break;
      case 'i':
        attr_ |= 0x80;
        break;
      case 'n':
      case '-':
      case '_':
        attr_ = kStartAttribute;
        break;
      case 'l':
      case 'p':
      case 'q':
      case ',':
      case ';':
      case '.':
      case 's':
        break;
      case '>':
        Clear(static_cast<std::size_t>(col_));
        break;
      case '<':
        Text(0x08);
        break;
      case '[':
        Text(0x0D);
        break;
      case ']':
        Text(0x0A);
        break;
      case 'a':
        Put(0x01);
        break;
      case 'z':
        state_ = State::kEnded;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Avatar's commands after Ctrl-V (FSC-0025, AVT/0): Ctrl-A and an
// attribute sets it, Ctrl-B turns blink on, Ctrl-E and Ctrl-F move left
// and right, Ctrl-G clears the rest of the row; Ctrl-C and Ctrl-D (up and
// down) and Ctrl-H with a row and a column leave a stream as it is.
bool Decoder::AvtCommand(uint8_t b) {
  switch (b) {
    case 0x01:
      Continue(b, State::kAvtAttr);
      return true;
    case 0x08:
      Continue(b, State::kAvtPosition);
      return true;
    case 0x02:
      attr_ |= 0x80;
      break;
    case 0x03:
    case 0x04:
      break;
    case 0x05:
      col_ = std::max(std::min(col_, kColumns) - 1, 0);
      break;
    case 0x06:
      col_ = std::min(col_ + 1, kColumns);
      break;
    case 0x07:
      Clear(static_cast<std::size_t>(col_));
      break;
    default:
      return false;
  }
  Done();
  return true;
}

void Decoder::Clear(std::size_t from) {
  if (row_.size() > from) row_.resize(from);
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
  ++col_;
  if (row_.size() == at) {
    row_.push_back(platform::Cell{ch, attr_});
    return;
  }
  if (row_.size() < at) row_.resize(at + 1, platform::Cell{' ', kStartAttribute});
  row_[at] = platform::Cell{ch, attr_};
}

void Decoder::EndRow() {
  emit_(row_);
  row_.clear();
  col_ = 0;
}

void Decoder::Csi(std::string_view params, char final) {
  // Private and intermediate bytes ("?", " ") make a sequence no bulletin
  // colour code uses.
  const Parameters parameters(params);
  if (!parameters.valid) return;
  const int n = std::max(parameters.front(), 1);
  switch (final) {
    case 'm':
      attr_ = SgrAttribute(attr_, parameters);
      break;
    case 'C':
      col_ = std::min(col_ + std::min(n, kColumns), kColumns);
      break;
    case 'D':
      col_ = std::max(std::min(col_, kColumns) - n, 0);
      break;
    case 'K':
      if (parameters.front() == 0) Clear(static_cast<std::size_t>(col_));
      break;
    default:
      break;
  }
}

std::vector<Row> DecodeAll(std::string_view bytes, Dialect dialect) {
  std::vector<Row> rows;
  Decoder d([&rows](const Row& row) { rows.push_back(row); }, dialect);
  d.Feed(bytes);
  d.Finish();
  return rows;
}

}  // namespace bltview
