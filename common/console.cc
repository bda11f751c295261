/*
 * Turns console calls into attribute changes and writes on one virtual screen. Coloured writes go
 * through SetColour, which does nothing until DetectDisplay has reported a colour display, so
 * callers need no monochrome branch.
 */
#include "common/console.h"

#include <string>

namespace ctv {

void Console::DetectDisplay(bool monochrome) { colourDisplay_ = !monochrome; }

void Console::HideCursor() { screen_.SetCursorVisible(false); }
void Console::RestoreCursor() { screen_.SetCursorVisible(true); }

void Console::SetColour(int colour) {
  if (!colourDisplay_) return;
  // The background bits 4 to 6 stay and the old blink bit is dropped: 140 on 0x17 gives 0x9C, and
  // 10 after that gives 0x1A.
  uint8_t attr = static_cast<uint8_t>((screen_.Attribute() & 0x70) | (colour & 0x0F));
  if (colour >= 16) attr |= 0x80;
  screen_.SetAttribute(attr);
}

void Console::WriteColoured(int colour, std::string_view text) {
  SetColour(colour);
  screen_.Write(text.substr(0, 255));
}

void Console::WriteColouredLine(int colour, std::string_view text) {
  SetColour(colour);
  screen_.Write(text);
  screen_.WriteLineEnd();
}

void Console::WriteMarkedUp(std::string_view text) {
  SetColour(kWhite);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') {
      WriteColoured(kYellow, "(");
      SetColour(kLightCyan);
    } else if (text[i] == ')') {
      WriteColoured(kYellow, ")");
      SetColour(kWhite);
    } else {
      screen_.Write(text.substr(i, 1));
    }
  }
}

void Console::DrawTitleBox(bool centred) {
  if (profile_.drawTitleBox)
    profile_.drawTitleBox(*this, centred ? std::string_view("            ") : std::string_view());
}

void Console::WriteCentredLine(int row, std::string_view text) {
  GotoXY(1, row);
  ClearToEndOfRow();
  // Five characters start at 40 - 2 = 38; 80 or more would give column 0 or less and are held at
  // 1.
  int column = 40 - static_cast<int>(text.size()) / 2;
  GotoXY(column < 1 ? 1 : column, row);
  WriteLine(text);
}

}  // namespace ctv
