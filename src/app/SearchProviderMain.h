#pragma once

namespace zembra {

class Preferences;

// `zembra --search-provider`, started by the session bus for the desktop shell's search: serves the search
// provider over the index file without a window, and quits after `idleMs` without a call. Whether indexing is on
// is read from `preferences`, the process's store, as the file holds it at each search. The exit code.
int runSearchProviderMain(int idleMs, Preferences& preferences);

} // namespace zembra
