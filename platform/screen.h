// The virtual 80-column text screen that the programs draw on, with DOS
// console semantics: 1-based positions, moves outside the screen ignored, a
// line end to column 1 of the next row with scrolling at the bottom, text
// past column 80 continuing on the next row, backspace moving left without
// erasing. A Terminal, when attached, shows the cells; without one the
// screen lives in memory only.
//
// A character written in column 80 moves the cursor at once to column 1 of
// the next row (scrolling when that was the bottom row), as the PC console
// does; the cursor never stands beyond column 80. A scroll moves every row
// up by one; the new bottom row is blanks in the current attribute.
// Attributes are PC text attributes: bits 0-3 foreground (0-15), bits 4-6
// background, bit 7 blink.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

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
  virtual int Rows() = 0;       // the terminal's height
  virtual int CursorRow() = 0;  // the row the cursor stands on at start (1-based)
  // Shows what changed since the last call (see TakeScrolls and
  // TakeRowChanged).
  virtual void Show(VirtualScreen& screen) = 0;
  // Called once at the very end: show the screen, cursor visible, SGR 0.
  virtual void Finish(VirtualScreen& screen) = 0;
  // True when `fd` writes to this terminal.
  virtual bool SameDevice(int /*fd*/) const { return false; }
  // False when the screen is shown only at the end (no cursor addressing):
  // then waits have nobody to wait for.
  virtual bool ShowsProgress() const { return true; }
};

class VirtualScreen {
 public:
  static constexpr int kColumns = 80;

  // A screen of `rows` rows (at least 1), cursor at column 1 of `startRow`
  // (kept within the screen), every cell a blank in `startAttr`.
  explicit VirtualScreen(int rows = 25, int startRow = 25, uint8_t startAttr = 0x07);
  // A screen shown on `terminal`, its size and cursor row taken from it;
  // with a null `terminal` the same as VirtualScreen(25, 25, startAttr).
  // The terminal must outlive the screen.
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

  // Both throw std::out_of_range for a position outside the screen.
  const Cell& At(int column, int row) const;
  std::string RowText(int row) const;  // the row's bytes, 80 of them

  // The attribute the screen started with: the terminal shows it in its
  // own default colours (SGR 0).
  uint8_t StartAttribute() const { return startAttr_; }

  // Waits `ms` milliseconds (after a forced refresh) when a terminal shows
  // the screen as it changes, else returns at once. A pending user break ends the wait.
  void Wait(int ms);
  // Shows the screen on the terminal: at most 25 times a second unless
  // `force`. Writes refresh by themselves, looking at the clock only every
  // few dozen writes, so a caller about to block for long (starting a
  // program) forces a refresh first.
  void Refresh(bool force = false);
  // True when a terminal shows the screen and the next refresh is due. A
  // value that changes too often to be written each time (a line counter)
  // is written when this holds and when its loop ends, so that every
  // refresh and the final screen show its true value.
  bool RefreshDue() const;
  // The end of the run: final refresh, cursor and attribute restored there.
  void Finish();

  // For the terminal: the scrolls since the last call, and whether a row
  // changed since the last call (the flag is cleared).
  int TakeScrolls();
  bool TakeRowChanged(int row);

  // The dump of CTV_SCREEN_DUMP: the rows as UTF-8 text (80 characters
  // each), an empty line, one line per row of 80 attributes as two
  // upper-case hex digits each, then "cursor ROW COL". A NUL cell shows as
  // a blank.
  std::string Dump() const;

 private:
  void NewLine();
  void Put(uint8_t ch);
  void MaybeRefresh();
  void Fill(int fromIndex, int toIndex);  // blanks in the current attribute

  int rows_;
  int col_ = 1;
  int row_ = 1;
  uint8_t attr_;
  uint8_t startAttr_;
  bool cursorVisible_ = true;
  std::vector<Cell> cells_;
  Terminal* terminal_ = nullptr;
  std::vector<uint8_t> rowChanged_;  // bytes, not bits: set on every write
  int scrolls_ = 0;
  unsigned writesSinceCheck_ = 0;
  std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace platform
