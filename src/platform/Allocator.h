#pragma once

namespace zembra {

// Sets the process's heap policy for a large vault. Call once, first thing in main(), before any thread starts.
//
// glibc serves a request above its mmap threshold from pages of its own and returns them whole when freed, but
// by default raises that threshold to the size of every such block freed, up to 32 MiB. After the first vault
// open frees its file buffers, the next ones (the task cache, the identity file, an index build's tables) land in
// the heap among the small blocks that outlive them, and those pin their pages long after the buffers are gone.
// A fixed threshold keeps the largest buffers apart. Does nothing on other C libraries.
void tuneAllocator();

} // namespace zembra
