// The console layer both programs share: colours set only on a colour
// display, coloured and marked-up writes, the cursor, and the title boxes.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/colours.h"
#include "common/profile.h"
#include "platform/screen.h"

namespace ctv {

class Console {
 public:
  Console(platform::VirtualScreen& screen, const ProgramProfile& profile) : screen_(screen), profile_(profile) {}

  bool ColourDisplay() const { return colourDisplay_; }
  // Monochrome or colour; until this runs no colour is set.
  void DetectDisplay(bool monochrome);
  void HideCursor();
  void RestoreCursor();

  // Colours 0-15; 16-255 blink in the colour of their low four bits. Only
  // the foreground and blink change; the background stays.
  void SetColour(int colour);
  void WriteColoured(int colour, std::string_view text);
  void WriteColouredLine(int colour, std::string_view text);
  // Parenthesised parts stand out: "(" and ")" in yellow, between them
  // light cyan, the rest white.
  void WriteMarkedUp(std::string_view text);
  // The program's title box (see ProgramProfile), indented by 12 when
  // centred.
  void DrawTitleBox(bool centred = false);
  // Clears `row` and writes `text` centred on it, with a line end.
  void WriteCentredLine(int row, std::string_view text);

  // Plain console operations in the current colour.
  void Write(std::string_view text) { screen_.Write(text); }
  void WriteLine(std::string_view text = {}) {
    screen_.Write(text);
    screen_.WriteLineEnd();
  }
  void WriteLineEnd() { screen_.WriteLineEnd(); }
  void GotoXY(int column, int row) { screen_.GotoXY(column, row); }
  int WhereX() const { return screen_.Column(); }
  int WhereY() const { return screen_.Row(); }
  void ClearToEndOfRow() { screen_.ClearToEndOfRow(); }
  void ClearScreen() { screen_.ClearScreen(); }
  void Wait(int ms) { screen_.Wait(ms); }
  bool RefreshDue() const { return screen_.RefreshDue(); }
  uint8_t Attribute() const { return screen_.Attribute(); }
  void SetAttribute(uint8_t attr) { screen_.SetAttribute(attr); }

  platform::VirtualScreen& screen() { return screen_; }

 private:
  platform::VirtualScreen& screen_;
  const ProgramProfile& profile_;
  bool colourDisplay_ = false;
};

}  // namespace ctv
