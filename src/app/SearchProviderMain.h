#pragma once

namespace zembra {

// `zembra --search-provider`, started by the session bus for the desktop shell's search: serves the search
// provider over the index file without a window, and quits after `idleMs` without a call. The exit code.
int runSearchProviderMain(int idleMs);

} // namespace zembra
