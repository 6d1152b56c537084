/*
 * Draws through bounded(), whose upper limit is exclusive: bounded(2) yields 0 or 1.
 */
#include "platform/kit/random_source.h"

#include <QRandomGenerator>

namespace vorlo::platform {

// A bound of 0 or less returns 0 without using up a draw.
int SystemRandom::nextInt(int bound) { return bound > 0 ? int(QRandomGenerator::global()->bounded(bound)) : 0; }

bool SystemRandom::nextBool() { return QRandomGenerator::global()->bounded(2) == 1; }

} // namespace vorlo::platform
