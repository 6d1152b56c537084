/*
 * Settles TZ first, then has tzset() load the zone from it.
 */
#include "host/local_zone.h"

#include <cstdlib>
#include <ctime>

namespace vorlo::host {

void fixLocalZone()
{
    // An empty TZ counts as set and is kept.
    if (!std::getenv("TZ"))
        setenv("TZ", kSystemZone, 0);
    tzset();
}

} // namespace vorlo::host
