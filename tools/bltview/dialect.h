// The colour-code dialects of the bulletin and menu files of BBS packages,
// by name, and the choice of one from a file's own codes.
#pragma once

#include <optional>
#include <string_view>

namespace bltview {

// Each dialect's files may also hold ANSI escape sequences, which the
// caller's terminal itself understands; kAnsi is those alone.
enum class Dialect { kAnsi, kPcboard, kWildcat, kSynchronet, kPipe, kWwiv, kAvatar };

// "ansi", "pcboard", ...: the names of --dialect.
std::string_view DialectName(Dialect d);
std::optional<Dialect> DialectNamed(std::string_view name);

// The dialect whose codes the bytes hold most of (an earlier one in the
// order above on a tie); ANSI when they hold none of any dialect's.
Dialect DetectDialect(std::string_view bytes);

}  // namespace bltview
