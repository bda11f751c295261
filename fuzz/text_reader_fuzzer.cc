// The text reader on any file: lines never hold a line feed or exceed
// their bound, the buffer's size never changes what is read, lines as
// views are the lines as copies, the line
// count is right, and what the writer writes reads back as it was.
// The first two bytes pick the buffer size and the line bound; the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/text_file.h"

namespace {

// Every line of the file, with Eof() asked before each line or not.
std::vector<std::string> ReadAll(const std::string& path, std::size_t buffer, std::size_t bound, bool askEof) {
  platform::TextReader in(platform::RealFiles(), buffer);
  FUZZ_CHECK(in.Open(path) == 0);
  std::vector<std::string> lines;
  std::string line;
  for (;;) {
    if (askEof && in.Eof()) break;
    if (!in.ReadLine(line, bound)) break;
    lines.push_back(line);
    FUZZ_CHECK(in.LinesRead() == static_cast<long long>(lines.size()));
  }
  FUZZ_CHECK(in.Eof());
  FUZZ_CHECK(!in.ReadLine(line, bound));
  in.Close();
  return lines;
}

// The same, through the views of ReadLineView.
std::vector<std::string> ViewAll(const std::string& path, std::size_t buffer, std::size_t bound) {
  platform::TextReader in(platform::RealFiles(), buffer);
  FUZZ_CHECK(in.Open(path) == 0);
  std::vector<std::string> lines;
  std::string_view line;
  while (in.ReadLineView(line, bound)) {
    lines.emplace_back(line);
    FUZZ_CHECK(in.LinesRead() == static_cast<long long>(lines.size()));
  }
  FUZZ_CHECK(in.Eof());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t buffer = 2 + data[0] % 64;
  const std::size_t bound = data[1];
  const std::string bytes(ctv::fuzz::AsText(data + 2, size - 2));
  const std::string path = ctv::fuzz::ScratchDir().WriteFile("in.txt", bytes);

  const std::vector<std::string> lines = ReadAll(path, 64 * 1024, bound, false);
  FUZZ_CHECK(ReadAll(path, buffer, bound, true) == lines);
  FUZZ_CHECK(ViewAll(path, buffer, bound) == lines);
  FUZZ_CHECK(ViewAll(path, 64 * 1024, bound) == lines);
  std::size_t feeds = 0;
  for (char c : bytes) feeds += c == '\n';
  FUZZ_CHECK(lines.size() <= feeds + 1);
  for (const std::string& l : lines) {
    FUZZ_CHECK(l.size() <= bound);
    FUZZ_CHECK(l.find('\n') == std::string::npos);
  }

  // Written with CR LF and read back with room for every line: the same
  // lines. (A last line that is only a Ctrl-Z would be taken for the
  // end-of-file mark; it cannot come out of a file that ends with a line end.)
  platform::TextWriter out(platform::RealFiles(), buffer);
  const std::string copy = ctv::fuzz::ScratchDir().Path("copy.txt");
  FUZZ_CHECK(out.Create(copy) == 0);
  for (const std::string& l : lines) out.WriteLine(l);
  out.Close();
  FUZZ_CHECK(ReadAll(copy, buffer, 256, true) == lines);
  return 0;
}
