#pragma once

namespace zembra::test {

// Turns a test program that stops making progress into a quick, named failure: when one case (or the program's
// exit after its last case) runs longer than the limit, the watchdog prints the case, the stacks of every thread
// when gdb is installed, and ends the process with exit code 3. The limit is ZEMBRA_TEST_HANG_SECONDS (default
// 240; 0 turns the watchdog off). Call once, after InitGoogleTest.
void installHangWatchdog();

} // namespace zembra::test
