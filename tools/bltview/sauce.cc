#include "tools/bltview/sauce.h"

#include <cstdint>

namespace bltview {
namespace {

// The record's layout (SAUCE version 00): ID 5, version 2, title 35, author 20,
// group 20, date 8, file size 4, data type 1, file type 1, four numbers
// of 2, the number of comment lines 1, the flags 1, the font's name 22.
constexpr std::size_t kRecord = 128;
constexpr std::size_t kTitle = 7, kAuthor = 42, kGroup = 62, kComments = 104, kFlags = 105, kFont = 106;
constexpr std::size_t kCommentLine = 64;

// A field without the spaces and NULs that pad it.
std::string Field(std::string_view record, std::size_t at, std::size_t size) {
  std::string_view f = record.substr(at, size);
  const std::size_t end = f.find_last_not_of(std::string_view(" \0", 2));
  return std::string(end == std::string_view::npos ? std::string_view() : f.substr(0, end + 1));
}

}  // namespace

Sauce ReadSauce(std::string_view bytes) {
  Sauce s;
  s.dataSize = bytes.size();
  if (bytes.size() < kRecord || bytes.substr(bytes.size() - kRecord, 5) != "SAUCE") return s;
  const std::string_view record = bytes.substr(bytes.size() - kRecord);
  s.present = true;
  s.title = Field(record, kTitle, 35);
  s.author = Field(record, kAuthor, 20);
  s.group = Field(record, kGroup, 20);
  s.font = Field(record, kFont, 22);
  s.iceColours = (static_cast<uint8_t>(record[kFlags]) & 1) != 0;
  std::size_t start = bytes.size() - kRecord;
  const std::size_t comments = 5 + kCommentLine * static_cast<uint8_t>(record[kComments]);
  if (comments > 5 && start >= comments && bytes.substr(start - comments, 5) == "COMNT") start -= comments;
  if (start > 0 && bytes[start - 1] == '\x1a') --start;
  s.dataSize = start;
  return s;
}

}  // namespace bltview
