// The audio helper's Opus path against bare libopus calls on the same frames: encoding 10 s of
// 16 kHz speech-like PCM (the helper: AudioUtil::encodeToOpus, its frame cutter and codec; bare:
// one opus_encode per 960-sample frame into a QByteArray), and decoding 10 s of 24 kHz Opus in
// 60 ms packets (the helper: AudioUtil::decodePacket per packet; bare: opus_decode into a
// QByteArray of little-endian samples). The two sides' repetitions are interleaved, one of
// each per round, the side that goes first alternating, so that a machine whose speed drifts
// moves both alike; each is timed by this thread's CPU clock (both sides run on it alone).
// Printed: the medians, the median of the round-by-round ratios and their spread. Goal: the
// helper within 5 % of the bare calls.
#include "app/core/utils/audio_util.h"
#include "bench/paired.h"

#include <QCoreApplication>
#include <QtEndian>

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using vorlo::AudioUtil;
namespace bench = vorlo::bench;

namespace {

constexpr int kSeconds = 10;
constexpr int kRounds = 21;

// Speech-like: a few harmonics with a slow syllable envelope.
QByteArray speechPcm(int rate, int seconds)
{
    const int n = rate * seconds;
    QByteArray pcm(qsizetype(n) * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
        const double v = env
            * (3000 * std::sin(2 * M_PI * 180 * t) + 1500 * std::sin(2 * M_PI * 360 * t)
               + 700 * std::sin(2 * M_PI * 1100 * t));
        qToLittleEndian<qint16>(qint16(std::lround(v)), pcm.data() + 2 * qsizetype(i));
    }
    return pcm;
}

// 10 s of 24 kHz Opus packets, 60 ms each.
std::vector<QByteArray> packets24k()
{
    std::vector<QByteArray> out;
    const QByteArray pcm = speechPcm(24000, kSeconds);
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(24000, 1, OPUS_APPLICATION_VOIP, &err);
    unsigned char buf[4000];
    for (qsizetype at = 0; at + 2880 <= pcm.size(); at += 2880) {
        const int n = opus_encode(enc, reinterpret_cast<const opus_int16 *>(pcm.constData() + at), 1440, buf,
                                  sizeof buf);
        out.emplace_back(reinterpret_cast<const char *>(buf), n);
    }
    opus_encoder_destroy(enc);
    return out;
}

qsizetype sink = 0; // what each side made, so that nothing is optimised away

void helperEncode(const QByteArray &pcm)
{
    const QList<QByteArray> packets = AudioUtil::encodeToOpus(pcm).result();
    for (const QByteArray &p : packets)
        sink += p.size();
}

void bareEncode(OpusEncoder *enc, const QByteArray &pcm)
{
    std::vector<opus_int16> frame(960);
    unsigned char out[3825];
    for (qsizetype at = 0; at + 1920 <= pcm.size(); at += 1920) {
        for (int i = 0; i < 960; ++i)
            frame[size_t(i)] = qFromLittleEndian<qint16>(pcm.constData() + at + 2 * qsizetype(i));
        const int n = opus_encode(enc, frame.data(), 960, out, sizeof out);
        sink += QByteArray(reinterpret_cast<const char *>(out), n).size();
    }
}

void helperDecode(const std::vector<QByteArray> &packets)
{
    for (const QByteArray &p : packets)
        sink += AudioUtil::decodePacket(p)->size();
}

void bareDecode(OpusDecoder *dec, const std::vector<QByteArray> &packets)
{
    std::vector<opus_int16> out(2880);
    for (const QByteArray &p : packets) {
        const int n = opus_decode(dec, reinterpret_cast<const unsigned char *>(p.constData()), opus_int32(p.size()),
                                  out.data(), 2880, 0);
        QByteArray pcm(qsizetype(n) * 2, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            qToLittleEndian<qint16>(out[size_t(i)], pcm.data() + 2 * qsizetype(i));
        sink += pcm.size();
    }
}

// One repetition of each side per round, after one of each not counted.
void interleaved(const char *what, const std::function<void()> &helper, const std::function<void()> &bare)
{
    std::vector<double> a, b, r;
    bench::threadCpuMs(helper);
    bench::threadCpuMs(bare);
    for (int i = 0; i < kRounds; ++i) {
        double x, y;
        if (i % 2 == 0) {
            x = bench::threadCpuMs(helper);
            y = bench::threadCpuMs(bare);
        } else {
            y = bench::threadCpuMs(bare);
            x = bench::threadCpuMs(helper);
        }
        a.push_back(x);
        b.push_back(y);
        r.push_back(x / y);
    }
    std::sort(r.begin(), r.end());
    bench::print(what, {bench::median(a), bench::median(b), bench::median(r)});
    std::printf("%-58s ratios of the %d rounds: %.3f .. %.3f\n", "", kRounds, r.front(), r.back());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AudioUtil::ensureCodec();
    const QByteArray pcm = speechPcm(16000, kSeconds); // inputs made before any timing
    const std::vector<QByteArray> packets = packets24k();
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    OpusDecoder *dec = opus_decoder_create(24000, 1, &err);
    std::printf("vorlo: the audio helper's Opus path; baseline: bare libopus calls on the same frames;\n"
                "each side's CPU time on this thread, one of each per round\n");
    interleaved(
        "encode 10 s of 16 kHz speech (goal: within 5 %)", [&] { helperEncode(pcm); }, [&] { bareEncode(enc, pcm); });
    interleaved(
        "decode 10 s of 24 kHz Opus (goal: within 5 %)", [&] { helperDecode(packets); },
        [&] { bareDecode(dec, packets); });
    opus_encoder_destroy(enc);
    opus_decoder_destroy(dec);
    return sink > 0 ? 0 : 1;
}
