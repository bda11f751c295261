/*
 * Keeps the screen as one row-major array of cells plus a cursor, and draws text into it with
 * wrapping and scrolling. Drawing only changes memory: it marks rows as changed and counts
 * scrolls, which a terminal can collect through TakeRowChanged and TakeScrolls. Drawing calls end
 * in MaybeRefresh, which now and then lets Refresh show the screen. Wait and Finish show it
 * regardless of the time since the last refresh.
 */
#include "platform/screen.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include "platform/signals.h"

namespace platform {
namespace {

constexpr std::chrono::milliseconds kRefreshInterval{40};
// Writes between two looks at the clock when a terminal is attached.
constexpr unsigned kWritesPerClockCheck = 32;

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// At least one row is kept, so that the clamp has a valid range and the cursor always has a cell.
// `rows_` is declared before the vectors sized from it and must stay so.
VirtualScreen::VirtualScreen(int rows, int startRow, uint8_t startAttr)
    : rows_(std::max(rows, 1)),
      row_(std::clamp(startRow, 1, std::max(rows, 1))),
      attr_(startAttr),
      startAttr_(startAttr),
      cells_(static_cast<std::size_t>(rows_) * kColumns, Cell{' ', startAttr}),
      rowChanged_(static_cast<std::size_t>(rows_), false) {}

VirtualScreen::VirtualScreen(Terminal* terminal, uint8_t startAttr)
    : VirtualScreen(terminal ? terminal->Rows() : 25, terminal ? terminal->CursorRow() : 25, startAttr) {
  terminal_ = terminal;
}

void VirtualScreen::GotoXY(int column, int row) {
  if (column >= 1 && column <= kColumns && row >= 1 && row <= rows_) {
    col_ = column;
    row_ = row;
  }
  MaybeRefresh();
}

void VirtualScreen::Put(uint8_t ch) {
  cells_[static_cast<std::size_t>(row_ - 1) * kColumns + (col_ - 1)] = Cell{ch, attr_};
  rowChanged_[row_ - 1] = true;
  if (++col_ > kColumns) {
    col_ = 1;
    NewLine();
  }
}

// Leaves the column alone, so a bare 0x0A at column 5 goes to column 5 of the next row.
void VirtualScreen::NewLine() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  Fill((rows_ - 1) * kColumns, rows_ * kColumns);
  // The flags move up with their rows: a change in row 5 not yet shown is flagged as row 4 after
  // the scroll.
  rowChanged_.erase(rowChanged_.begin());
  rowChanged_.push_back(true);
  // Stops at INT_MAX, since without a terminal nothing here resets the count and signed overflow
  // is undefined.
  if (scrolls_ < INT_MAX) ++scrolls_;
}

// `toIndex` is exclusive. Cells 170 to 240 are columns 11 to 80 of row 3, and only that row is
// marked, as 3 * 80 is not below 240.
void VirtualScreen::Fill(int fromIndex, int toIndex) {
  std::fill(cells_.begin() + fromIndex, cells_.begin() + toIndex, Cell{' ', attr_});
  for (int row = fromIndex / kColumns; row * kColumns < toIndex; ++row) rowChanged_[row] = true;
}

void VirtualScreen::Write(std::string_view bytes) {
  // Checked before the first byte, so a break leaves the screen as it was.
  ThrowIfBreakRequested();
  auto isControl = [](char c) { return c == 0x07 || c == 0x08 || c == 0x0A || c == 0x0D; };
  std::size_t i = 0;
  while (i < bytes.size()) {
    switch (bytes[i]) {
      case 0x07:
        break;
      case 0x08:
        if (col_ > 1) --col_;
        break;
      case 0x0A:
        NewLine();
        break;
      case 0x0D:
        col_ = 1;
        break;
      default: {
        // A run of characters, as far as the row goes: the progress counters
        // write one on every line of a log.
        const std::size_t room = static_cast<std::size_t>(kColumns - col_) + 1;
        // The first byte is known to be a character and `room` is at least 1, so every pass
        // advances. At column 78 `room` is 3: of "ABCDE", "ABC" fills the row and the next pass
        // puts "DE" on the following one.
        std::size_t n = 1;
        while (n < room && i + n < bytes.size() && !isControl(bytes[i + n])) ++n;
        Cell* cell = &cells_[static_cast<std::size_t>(row_ - 1) * kColumns + (col_ - 1)];
        for (std::size_t k = 0; k < n; ++k) cell[k] = Cell{static_cast<uint8_t>(bytes[i + k]), attr_};
        rowChanged_[row_ - 1] = true;
        col_ += static_cast<int>(n);
        i += n;
        if (col_ > kColumns) {
          col_ = 1;
          NewLine();
        }
        // `i` is already past the run; the increment below would skip a byte.
        continue;
      }
    }
    ++i;
  }
  MaybeRefresh();
}

void VirtualScreen::WriteLineEnd() {
  col_ = 1;
  NewLine();
  MaybeRefresh();
}

void VirtualScreen::ClearToEndOfRow() {
  int start = (row_ - 1) * kColumns;
  Fill(start + col_ - 1, start + kColumns);
  MaybeRefresh();
}

void VirtualScreen::ClearScreen() {
  Fill(0, rows_ * kColumns);
  col_ = 1;
  row_ = 1;
  MaybeRefresh();
}

void VirtualScreen::SetCursorVisible(bool visible) {
  cursorVisible_ = visible;
  MaybeRefresh();
}

const Cell& VirtualScreen::At(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > rows_) {
    throw std::out_of_range("screen position");
  }
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + (column - 1)];
}

std::string VirtualScreen::RowText(int row) const {
  if (row < 1 || row > rows_) throw std::out_of_range("screen row");
  std::string text(kColumns, ' ');
  for (int col = 1; col <= kColumns; ++col) text[col - 1] = static_cast<char>(At(col, row).ch);
  return text;
}

int VirtualScreen::TakeScrolls() {
  int scrolls = scrolls_;
  scrolls_ = 0;
  return scrolls;
}

bool VirtualScreen::TakeRowChanged(int row) {
  if (row < 1 || row > rows_ || !rowChanged_[row - 1]) return false;
  rowChanged_[row - 1] = false;
  return true;
}

void VirtualScreen::MaybeRefresh() {
  // The first 31 calls return without reading the clock; the 32nd asks Refresh, which may still
  // find it too early.
  if (terminal_ == nullptr || ++writesSinceCheck_ < kWritesPerClockCheck) return;
  writesSinceCheck_ = 0;
  Refresh(false);
}

void VirtualScreen::Refresh(bool force) {
  if (terminal_ == nullptr) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && now - lastShown_ < kRefreshInterval) return;
  terminal_->Show(*this);
  lastShown_ = now;
  writesSinceCheck_ = 0;
}

bool VirtualScreen::RefreshDue() const {
  return terminal_ != nullptr && std::chrono::steady_clock::now() - lastShown_ >= kRefreshInterval;
}

void VirtualScreen::Wait(int ms) {
  if (terminal_ == nullptr || !terminal_->ShowsProgress()) return;
  Refresh(true);
  if (ms <= 0) return;
  // 1500 ms becomes 1 s and 500000000 ns, as nanoseconds must stay below one second.
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted sleep stores the time left in `left`, so other signals don't lengthen the wait.
  // A break only ends it here; the next Write raises the error.
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !BreakRequested()) {
  }
}

void VirtualScreen::Finish() {
  if (terminal_ == nullptr) return;
  terminal_->Finish(*this);
  lastShown_ = std::chrono::steady_clock::now();
  writesSinceCheck_ = 0;
}

std::string VirtualScreen::Dump() const {
  std::string out;
  out.reserve(static_cast<std::size_t>(rows_) * (kColumns * 4 + 1) + 32);
  for (int row = 1; row <= rows_; ++row) {
    for (int col = 1; col <= kColumns; ++col) out += Cp437ToUtf8(At(col, row).ch);
    out += '\n';
  }
  out += '\n';
  for (int row = 1; row <= rows_; ++row) {
    for (int col = 1; col <= kColumns; ++col) {
      uint8_t attr = At(col, row).attr;
      // High digit first: 0x1F is written as "1F".
      out += kHexDigits[attr >> 4];
      out += kHexDigits[attr & 0x0F];
    }
    out += '\n';
  }
  out += "cursor " + std::to_string(row_) + " " + std::to_string(col_) + "\n";
  return out;
}

}  // namespace platform
