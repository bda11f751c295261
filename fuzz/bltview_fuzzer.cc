// The viewer's decoder over any bytes in every dialect: rows of at most 80
// cells, the same rows whether the bytes come at once or in two pieces,
// and the plain text the same characters as the coloured terminal output
// without its SGR sequences. The first byte picks the dialect (its low
// three bits, 7 for the one the bytes' codes name), iCE colours and the
// background; the second where the bytes are cut in two.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/bltview/decoder.h"
#include "tools/bltview/dialect.h"
#include "tools/bltview/output.h"
#include "tools/bltview/sauce.h"

namespace {

// The text without its "ESC [ ... m" sequences (a cell's ESC is written as
// its glyph, never as ESC).
std::string WithoutSgr(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      const std::size_t end = text.find('m', i);
      FUZZ_CHECK(end != std::string::npos);
      i = end;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::vector<bltview::Row> Rows(std::string_view bytes, bltview::Dialect dialect, std::size_t cut) {
  std::vector<bltview::Row> rows;
  bltview::Decoder d([&](const bltview::Row& r) { rows.push_back(r); }, dialect);
  d.Feed(bytes.substr(0, cut));
  d.Feed(bytes.substr(cut));
  d.Finish();
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes = ctv::fuzz::AsText(data + 2, size - 2);
  const bltview::Sauce sauce = bltview::ReadSauce(bytes);
  FUZZ_CHECK(sauce.dataSize <= bytes.size());
  const std::string_view picture = bytes.substr(0, sauce.dataSize);
  const int pick = data[0] & 7;
  const auto dialect = pick == 7 ? bltview::DetectDialect(picture) : static_cast<bltview::Dialect>(pick);
  const std::size_t cut = picture.empty() ? 0 : data[1] % (picture.size() + 1);

  const std::vector<bltview::Row> whole = bltview::DecodeAll(picture, dialect);
  const std::vector<bltview::Row> pieces = Rows(picture, dialect, cut);
  FUZZ_CHECK(whole.size() == pieces.size());
  bltview::TerminalStyle colour;
  colour.ice = (data[0] & 8) != 0;
  colour.background = (data[0] & 16) != 0;
  bltview::TerminalStyle plain = colour;
  plain.colour = false;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    FUZZ_CHECK(whole[i].size() <= static_cast<std::size_t>(bltview::Decoder::kColumns));
    FUZZ_CHECK(whole[i].size() == pieces[i].size());
    for (std::size_t c = 0; c < whole[i].size(); ++c) {
      FUZZ_CHECK(whole[i][c].ch == pieces[i][c].ch && whole[i][c].attr == pieces[i][c].attr);
    }
    FUZZ_CHECK(WithoutSgr(bltview::TerminalRow(whole[i], colour)) == bltview::TerminalRow(whole[i], plain));
    FUZZ_CHECK(!bltview::HtmlRow(whole[i], colour.ice).empty());
  }
  return 0;
}
