// The SAUCE record that drawing programs append to a file: 128 bytes at
// the very end that start with "SAUCE", after an optional comment block
// ("COMNT" and 64 bytes a line) and the DOS end-of-file mark. It describes
// the file and is never part of the picture.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bltview {

struct Sauce {
  bool present = false;
  std::string title, author, group, font;  // code page 437, without their padding
  bool iceColours = false;                 // the non-blink flag: blink is a bright background
  std::size_t dataSize = 0;                // the bytes before the record, its comments and its mark
};

// The record of a file, or (present false) the whole file as data.
Sauce ReadSauce(std::string_view bytes);

}  // namespace bltview
