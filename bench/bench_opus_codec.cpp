// The audio helper's Opus path against bare libopus calls on the same frames: encoding 10 s of
// 16 kHz speech-like PCM and decoding 10 s of 24 kHz Opus. Prints the two ratios at the end
// (the helper should stay within 5% of the bare calls). Medians of seven runs each.
#include "app/core/utils/audio_util.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QtEndian>

#include <opus/opus.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

using vorlo::AudioUtil;

namespace {

constexpr int kSeconds = 10;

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
        qToLittleEndian<qint16>(qint16(std::lround(v)), pcm.data() + 2 * i);
    }
    return pcm;
}

const QByteArray &input16k()
{
    static const QByteArray pcm = speechPcm(16000, kSeconds);
    return pcm;
}

// 10 s of 24 kHz Opus packets, 60 ms each.
const std::vector<QByteArray> &packets24k()
{
    static const std::vector<QByteArray> packets = [] {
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
    }();
    return packets;
}

void helperEncode(benchmark::State &state)
{
    AudioUtil::ensureCodec();
    for (auto _ : state) {
        const QList<QByteArray> packets = AudioUtil::encodeToOpus(input16k()).result();
        benchmark::DoNotOptimize(packets.size());
    }
}

void bareEncode(benchmark::State &state)
{
    int err = 0;
    OpusEncoder *enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    const QByteArray &pcm = input16k();
    std::vector<opus_int16> frame(960);
    unsigned char out[3825];
    for (auto _ : state) {
        qsizetype count = 0;
        for (qsizetype at = 0; at + 1920 <= pcm.size(); at += 1920) {
            for (int i = 0; i < 960; ++i)
                frame[size_t(i)] = qFromLittleEndian<qint16>(pcm.constData() + at + 2 * i);
            const int n = opus_encode(enc, frame.data(), 960, out, sizeof out);
            count += QByteArray(reinterpret_cast<const char *>(out), n).size();
        }
        benchmark::DoNotOptimize(count);
    }
    opus_encoder_destroy(enc);
}

void helperDecode(benchmark::State &state)
{
    AudioUtil::ensureCodec();
    for (auto _ : state) {
        qsizetype samples = 0;
        for (const QByteArray &p : packets24k())
            samples += AudioUtil::decodePacket(p)->size();
        benchmark::DoNotOptimize(samples);
    }
}

void bareDecode(benchmark::State &state)
{
    int err = 0;
    OpusDecoder *dec = opus_decoder_create(24000, 1, &err);
    std::vector<opus_int16> out(2880);
    for (auto _ : state) {
        qsizetype samples = 0;
        for (const QByteArray &p : packets24k()) {
            const int n = opus_decode(dec, reinterpret_cast<const unsigned char *>(p.constData()), opus_int32(p.size()),
                                      out.data(), 2880, 0);
            QByteArray pcm(qsizetype(n) * 2, Qt::Uninitialized);
            for (int i = 0; i < n; ++i)
                qToLittleEndian<qint16>(out[size_t(i)], pcm.data() + 2 * i);
            samples += pcm.size();
        }
        benchmark::DoNotOptimize(samples);
    }
    opus_decoder_destroy(dec);
}

BENCHMARK(helperEncode)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(bareEncode)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(helperDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(bareDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                times[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    input16k(); // inputs made before any timing
    packets24k();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *a, const char *b) {
        return reporter.times.count(a) && reporter.times.count(b) && reporter.times[b] > 0
            ? reporter.times[a] / reporter.times[b]
            : 0.0;
    };
    std::printf("encode 10 s (helper / bare libopus): %.3fx\n", ratio("helperEncode", "bareEncode"));
    std::printf("decode 10 s (helper / bare libopus): %.3fx\n", ratio("helperDecode", "bareDecode"));
    return 0;
}
