// make_codes DIALECT MIB SEED FILE: a file of MIB MiB of dense colour
// codes in one of the viewer's dialects, for bench/bltview_run.sh: rows of
// 80 characters, a code before nearly every one, the attributes from a
// seeded generator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kHex[] = "0123456789ABCDEF";

// The code that sets `attr` (or as near as the dialect comes) in `dialect`.
std::string Code(const std::string& dialect, unsigned attr, unsigned step) {
  const unsigned fg = attr & 15, bg = (attr >> 4) & 7;
  if (dialect == "pcboard") return std::string("@X") + kHex[bg] + kHex[fg];
  if (dialect == "wildcat") return std::string("@") + kHex[bg] + kHex[fg] + "@";
  if (dialect == "synchronet") {
    static const char kLetters[] = "KBGCRMYW";
    std::string c = "\x01";
    c += kLetters[fg & 7];
    if (step % 2) c += std::string("\x01") + static_cast<char>('0' + bg);
    if (fg & 8) c += "\x01H";
    return c;
  }
  if (dialect == "pipe") {
    const unsigned n = step % 2 ? 16 + bg : fg;
    return "|" + std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
  }
  if (dialect == "wwiv") return "\x03" + std::string(1, static_cast<char>('0' + step % 10));
  if (dialect == "avatar") {
    if (step % 7 == 0) return std::string("\x19\xCD") + static_cast<char>(1 + attr % 4);
    return std::string("\x16\x01") + static_cast<char>(attr & 0x7F);
  }
  // ANSI
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return "\x1b[" + std::to_string(fg & 8 ? 1 : 22) + ";" + std::to_string(30 + kAnsi[fg & 7]) + ";" +
         std::to_string(40 + kAnsi[bg]) + "m";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_codes DIALECT MIB SEED FILE\n");
    return 2;
  }
  const std::string dialect = argv[1];
  const std::size_t size = std::strtoull(argv[2], nullptr, 10) << 20;
  uint32_t state = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) | 1;
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  std::string buf;
  std::size_t written = 0;
  unsigned step = 0;
  while (written < size) {
    buf.clear();
    for (int col = 0; col < 80; ++col, ++step) {
      state = state * 1664525u + 1013904223u;  // a linear congruential generator
      buf += Code(dialect, state >> 24, step);
      buf += static_cast<char>('!' + (state >> 8) % 94);
    }
    buf += "\r\n";
    if (std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) return 1;
    written += buf.size();
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
