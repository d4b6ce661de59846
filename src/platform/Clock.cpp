/*
 * Hands callers one shared SystemClock, built thread-safely on first use.
 */
#include "platform/Clock.h"

namespace zembra {

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace zembra
