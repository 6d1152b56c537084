#pragma once
// Chance, injectable: the app draws random numbers through a RandomSource so that tests can
// script every draw. SystemRandom draws from QRandomGenerator's global generator.

#include <QList>

namespace vorlo::platform {

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniformly random whole number in [0, bound).
    virtual int nextInt(int bound) = 0;
    virtual bool nextBool() = 0;
};

class SystemRandom : public RandomSource {
public:
    int nextInt(int bound) override;
    bool nextBool() override;
};

// Answers from queues; an empty queue answers 0 and false.
class ScriptedRandom : public RandomSource {
public:
    QList<int> ints;
    QList<bool> bools;
    int nextInt(int bound) override
    {
        const int v = ints.isEmpty() ? 0 : ints.takeFirst();
        return bound > 0 ? ((v % bound) + bound) % bound : 0;
    }
    bool nextBool() override { return bools.isEmpty() ? false : bools.takeFirst(); }
};

} // namespace vorlo::platform
