// Reports on the whole run that another part of the stand-in prints when the
// process ends through ExitProcess (the way the show ends), before the
// output is flushed.
#pragma once

namespace standin {

// Adds `report` to what ExitProcess runs, once however often it is added.
// At most four; a fifth is not added.
void ReportAtExit(void (*report)());

}  // namespace standin
