// The export and import bulletins: the two-column table of conferences with
// today's and the period's counts, the rules, the header and the totals.
#pragma once

namespace ctv {

struct Tallier;

// Writes the pass's bulletin at t.pass.BulletinPath, or ends the run.
void WriteTallyBulletin(Tallier& t);

}  // namespace ctv
