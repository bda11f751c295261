// A bulletin's bytes as the cells a caller's 80-column terminal shows:
// the colour codes of one dialect (by default "@X" attribute codes:
// background and foreground hex digit, the background's high bit
// blinking), ANSI SGR sequences, and every other byte a code page 437
// character. The codes of the other dialects are characters too.
//
// The text is a stream, not a screen: CR returns to column 1 of the row
// (later text overwrites it), LF starts a new row, text past column 80
// continues on the next row (a line end right after column 80 makes no
// empty row), backspace moves left, a tab moves to the next multiple of 8,
// BEL is ignored. Of the other ANSI sequences, cursor forward and back and
// erase to the end of the row act on the row; the rest are dropped, as are
// the dialects' clear-screen codes and their moves between rows. A code
// that breaks off (the file ends in it, a byte that cannot belong to it
// follows, or its parameters run past 64 bytes) is shown as the characters
// it was made of. A Ctrl-Z that ends the input is the DOS end-of-file mark
// and not shown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "tools/bltview/dialect.h"

namespace bltview {

using Row = std::vector<platform::Cell>;

class Decoder {
 public:
  static constexpr int kColumns = 80;
  static constexpr uint8_t kStartAttribute = 0x07;  // light grey on black

  // `emit` gets every finished row, in order; cells that were never written
  // are blanks in the start attribute.
  explicit Decoder(std::function<void(const Row&)> emit, Dialect dialect = Dialect::kPcboard);

  void Feed(std::string_view bytes);
  // The end of the input: a broken-off code is shown, the last row emitted
  // when anything stands on it.
  void Finish();

 private:
  enum class State {
    kText,
    kAt,  // "@X" codes
    kAtX,
    kAtXDigit,
    kWcAt,  // "@BF@" codes
    kWcDigit,
    kWcDigits,
    kEsc,
    kCsi,
    kCtrlA,
    kPipe,
    kPipeDigit,
    kHeart,
    kAvtCommand,  // after Ctrl-V
    kAvtAttr,
    kAvtPosition,  // Ctrl-V Ctrl-H: row and column follow
    kAvtRepeat,    // Ctrl-Y: character and count follow
    kEnded,        // the end of the displayable text: the rest is not shown
  };

  void Byte(uint8_t b);
  std::size_t WholeCode(const uint8_t* p, std::size_t n);
  void Text(uint8_t b);
  void Put(uint8_t ch);
  void EndRow();
  void FlushPending();                   // a broken-off code as its characters
  void Begin(uint8_t b, State next);     // b starts a code
  void Continue(uint8_t b, State next);  // b continues it
  void Done();                           // the code is done
  void Csi(std::string_view params, char final);
  bool CtrlA(uint8_t b);       // false: no code of that letter
  bool CtrlAction(uint8_t b);  // the code's action, in the text state
  bool AvtCommand(uint8_t b);
  void Clear(std::size_t from);  // the row from a column on

  std::function<void(const Row&)> emit_;
  Dialect dialect_;
  std::array<bool, 256> startsCode_{};  // the printable bytes that start a code of the dialect
  State state_ = State::kText;
  std::string pending_;  // the bytes of the code being read
  bool heldCtrlZ_ = false;
  Row row_;
  int col_ = 0;  // 0-based; kColumns when the row is full
  uint8_t attr_ = kStartAttribute;
};

// The whole input at once: its rows.
std::vector<Row> DecodeAll(std::string_view bytes, Dialect dialect = Dialect::kPcboard);

}  // namespace bltview
