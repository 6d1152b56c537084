/*
 * Makes sine test tones and measures the loudness of 16-bit samples.
 */
#include "fake_audio.h"

#include <QtEndian>

#include <cmath>

namespace vorlo::testing {

QByteArray sinePcm(int samples, int sampleRate, double hz, double amplitude, int offset)
{
    QByteArray pcm(qsizetype(samples) * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        // `offset` continues the phase across chunks: a second chunk of 100 samples passes 100.
        const double v = amplitude * std::sin(2 * M_PI * hz * double(offset + i) / sampleRate);
        qToLittleEndian<qint16>(qint16(std::lround(v)), pcm.data() + 2 * qsizetype(i));
    }
    return pcm;
}

double rms(const QByteArray &pcm, qsizetype skip)
{
    const qsizetype n = pcm.size() / 2;
    // Nothing left after the skip gives 0 and avoids dividing by zero.
    if (n <= skip)
        return 0;
    double sum = 0;
    for (qsizetype i = skip; i < n; ++i) {
        const double v = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += v * v;
    }
    return std::sqrt(sum / double(n - skip));
}

} // namespace vorlo::testing
