/*
 * Looks each byte up in one of three constant tables chosen by range, with 0x7F handled on its own
 * between them. The views returned point into static storage, so they stay valid for the whole
 * run.
 */
#include "platform/cp437.h"

#include <array>

namespace platform {
namespace {

// 0x00-0x1F: the PC's glyphs for the control bytes (0x00 a blank).
constexpr std::string_view kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// 0x80-0xFF.
constexpr std::string_view kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ",      "Æ", "ô", "ö", "ò",
    "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",      "¿", "⌐", "¬", "½",
    "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜",      "╛", "┐", "└", "┴",
    "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙",      "╘", "╒", "╓", "╫",
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ",      "Ω", "δ", "∞", "φ",
    "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// One char per printable ASCII character, 0x20 to 0x7E, kept so that a one-byte view has something
// lasting to point to; no NUL follows each character.
constexpr std::array<char, 95> kAscii = [] {
  std::array<char, 95> a{};
  for (int i = 0; i < 95; ++i) a[i] = static_cast<char>(0x20 + i);
  return a;
}();

}  // namespace

std::string_view Cp437ToUtf8(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  // 0x41 is entry 0x21, "A".
  if (byte < 0x7F) return std::string_view(&kAscii[byte - 0x20], 1);
  if (byte == 0x7F) return "⌂";
  // 0x80 is entry 0 and 0xFF is entry 127, the last.
  return kHigh[byte - 0x80];
}

}  // namespace platform
