#include "common/console.h"

#include <string>

namespace ctv {
namespace {

constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';

std::string Run(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

}  // namespace

void Console::DetectDisplay(bool monochrome) { colourDisplay_ = !monochrome; }

void Console::HideCursor() { screen_.SetCursorVisible(false); }
void Console::RestoreCursor() { screen_.SetCursorVisible(true); }

void Console::SetColour(int colour) {
  if (!colourDisplay_) return;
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
  const std::string indent = centred ? std::string(12, ' ') : std::string();
  auto row = [&](auto&& draw, bool lineEnd) {
    Write(indent);
    draw();
    if (lineEnd) screen_.WriteLineEnd();
  };
  if (profile_.kind == ProgramKind::kTallier) {
    row([&] { WriteColoured(kLightGreen, "\xDA" + Run(kHorizontal, 23) + "\xC2" + Run(kHorizontal, 24) + "\xBF"); },
        true);
    row(
        [&] {
          WriteColoured(kLightGreen, std::string(1, kVertical) + " ");
          WriteColoured(kYellow, " ConferenceTallyView");
          WriteColoured(kLightGreen, std::string("  ") + kVertical + "  ");
          WriteColoured(kBrown, "Hubrelay Version 4-B");
          WriteColoured(kLightGreen, std::string("  ") + kVertical);
        },
        true);
    row([&] { WriteColoured(kLightGreen, "\xC3" + Run(kHorizontal, 23) + "\xC1" + Run(kHorizontal, 24) + "\xB4"); },
        true);
    row([&] { WriteColoured(kLightGreen, "\xC0" + Run(kHorizontal, 48) + "\xD9"); }, false);
    SetColour(kWhite);
  } else {
    row([&] { WriteColoured(kLightGreen, "\xDA" + Run(kHorizontal, 30) + "\xC2" + Run(kHorizontal, 22) + "\xBF"); },
        true);
    row(
        [&] {
          WriteColoured(kLightGreen, std::string(1, kVertical) + " ");
          WriteColoured(kYellow, "ConferenceTallyView ");
          WriteColoured(kWhite, "TrimLogs");
          WriteColoured(kLightGreen, std::string(" ") + kVertical + " ");
          WriteColoured(kBrown, "Hubrelay Version 1-B");
          WriteColoured(kLightGreen, std::string(" ") + kVertical);
        },
        true);
    row([&] { WriteColoured(kLightGreen, "\xC3" + Run(kHorizontal, 30) + "\xC1" + Run(kHorizontal, 22) + "\xB4"); },
        true);
    row([&] { WriteColoured(kLightGreen, "\xC0" + Run(kHorizontal, 53) + "\xD9"); }, false);
  }
}

void Console::WriteCentredLine(int row, std::string_view text) {
  GotoXY(1, row);
  ClearToEndOfRow();
  int column = 40 - static_cast<int>(text.size()) / 2;
  GotoXY(column < 1 ? 1 : column, row);
  WriteLine(text);
}

}  // namespace ctv
