// The direction of a pass over a log: the mail sent out (export) or taken
// in (import), and the texts that stand for it.
#pragma once

#include <string_view>

#include "common/log_grammar.h"

namespace ctv {

enum class Direction { kExport, kImport };

struct DirectionTexts {
  std::string_view word;    // "Export" / "Import", as screens and bulletins show it
  std::string_view phrase;  // "exported in" / "imported in", as the log's lines have it
};

constexpr DirectionTexts TextsOf(Direction d) {
  return d == Direction::kExport ? DirectionTexts{"Export", kExportPhrase} : DirectionTexts{"Import", kImportPhrase};
}

}  // namespace ctv
