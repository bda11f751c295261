// The virtual 80-column text screen that the programs draw on, with DOS
// console semantics: 1-based positions, moves outside the screen ignored, a
// line end to column 1 of the next row with scrolling at the bottom, text
// past column 80 continuing on the next row, backspace moving left without
// erasing. A Terminal, when attached, shows the cells; without one the
// screen lives in memory only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

class VirtualScreen;

// Where the screen is shown.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual int Rows() = 0;        // the terminal's height
  virtual int CursorRow() = 0;   // the row the cursor stands on at start (1-based)
  virtual void Show(const VirtualScreen& screen) = 0;
  // Called once at the very end: show the screen, cursor visible, SGR 0.
  virtual void Finish(const VirtualScreen& screen) = 0;
};

class VirtualScreen {
 public:
  static constexpr int kColumns = 80;

  // A screen of `rows` rows, cursor at column 1 of `startRow`.
  explicit VirtualScreen(int rows = 25, int startRow = 25, uint8_t startAttr = 0x07);
  // A screen shown on `terminal`, its size and cursor row taken from it.
  explicit VirtualScreen(Terminal* terminal, uint8_t startAttr = 0x07);

  int Rows() const { return rows_; }
  int Column() const { return col_; }
  int Row() const { return row_; }
  void GotoXY(int column, int row);  // ignored outside the screen

  // Writes bytes at the cursor in the current attribute. 0x08 moves left
  // (not past column 1), 0x0D to column 1, 0x0A to the next row; 0x07 is
  // ignored; every other byte is a character. Raises RunError(255) when a
  // user break is pending.
  void Write(std::string_view bytes);
  void WriteLineEnd();
  void ClearToEndOfRow();  // blanks in the current attribute
  void ClearScreen();      // cursor to the top-left corner

  uint8_t Attribute() const { return attr_; }
  void SetAttribute(uint8_t attr) { attr_ = attr; }
  bool CursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool visible);

  const Cell& At(int column, int row) const;
  std::string RowText(int row) const;  // the row's bytes, 80 of them

  // Waits `ms` milliseconds when a terminal shows the screen, else returns.
  void Wait(int ms);
  // Shows the screen on the terminal: throttled unless `force`.
  void Refresh(bool force = false);
  // The end of the run: final refresh, cursor and attribute restored there.
  void Finish();

  // The dump of CTV_SCREEN_DUMP: the rows as UTF-8 text (80 characters
  // each), an empty line, one line per row of 80 two-digit hex attributes,
  // then "cursor ROW COL".
  std::string Dump() const;

 private:
  void NewLine();
  void Put(uint8_t ch);
  void MaybeRefresh();

  int rows_;
  int col_ = 1;
  int row_ = 1;
  uint8_t attr_;
  bool cursorVisible_ = true;
  std::vector<Cell> cells_;
  Terminal* terminal_ = nullptr;
  unsigned writesSinceCheck_ = 0;
  std::chrono::steady_clock::time_point lastShown_{};
};

// The Unicode character (as UTF-8) that shows a code page 437 byte.
std::string_view Cp437ToUtf8(uint8_t byte);

}  // namespace platform
