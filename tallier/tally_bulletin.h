// The export and import bulletins: the two-column table of conferences with
// today's and the period's counts, the rules, the header and the totals.
#pragma once

#include <string>
#include <string_view>

namespace ctv {

struct Tallier;

// Writes the pass's bulletin at t.pass.BulletinPath, or ends the run.
void WriteTallyBulletin(Tallier& t);

// The base column header fitted to a period column `totalWidth` wide:
// "Total" over both period columns.
std::string AdaptColumnHeader(std::string_view header, int totalWidth);

}  // namespace ctv
