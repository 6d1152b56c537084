#!/usr/bin/env bash
# Makes the app's own sounds from synthesised noise and tones (sox), encoded as MP3 (lame).
# The results are committed next to this script and compiled in through sounds.qrc; run it
# again only to change a sound. sox -R keeps its noise the same on every run.
#   sound/rain.mp3 fire.mp3 forest.mp3 stream.mp3   ambient loops (seamless noise beds)
#   sound/success.mp3                               the completion chime
#   coin/throw.mp3 coin/land.mp3                    the decision coin
#   sound/success.wav coin/throw.wav coin/land.wav  the same effects as 16-bit PCM: the app plays
#                                                   its short effects from these (no decoder)
set -euo pipefail
cd "$(dirname "$0")"
command -v sox >/dev/null && command -v lame >/dev/null || { echo "needs sox and lame" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p sound coin

RATE=44100
LOOP=20 # seconds per ambient loop

sx() { sox -R -V1 "$@"; }
mp3() { lame --silent --noreplaygain -m m -b "$2" "$1" "$3"; }
pcm() { sox -V1 "$1" -b 16 -e signed-integer -c 1 -r $RATE "$2"; }

# Rain: steady pink noise, bright band, with a soft low bed.
sx -n -r $RATE -c 1 "$work/rain_hi.wav" synth $LOOP pinknoise highpass 600 lowpass 9000 gain -14
sx -n -r $RATE -c 1 "$work/rain_lo.wav" synth $LOOP brownnoise lowpass 400 gain -12
sx -m "$work/rain_hi.wav" "$work/rain_lo.wav" "$work/rain.wav" fade t 0.03 $LOOP 0.03 norm -6
mp3 "$work/rain.wav" 64 sound/rain.mp3

# Fire: a warm low roar with crackles (sparse clicks from thresholded noise).
sx -n -r $RATE -c 1 "$work/fire_bed.wav" synth $LOOP brownnoise lowpass 700 tremolo 0.3 30 gain -10
sx -n -r $RATE -c 1 "$work/fire_crk.wav" synth $LOOP whitenoise highpass 2000 \
   compand 0.001,0.05 -60,-60,-12,-60,-6,-6 0 -90 gain -4
sx -m "$work/fire_bed.wav" "$work/fire_crk.wav" "$work/fire.wav" fade t 0.03 $LOOP 0.03 norm -6
mp3 "$work/fire.wav" 64 sound/fire.mp3

# Forest: a soft wind bed with a few short bird calls (rising sine sweeps).
sx -n -r $RATE -c 1 "$work/wind.wav" synth $LOOP pinknoise lowpass 1200 tremolo 0.15 40 gain -16
calls=()
i=0
for at in 1.3 4.8 5.1 9.6 13.2 13.45 17.0; do
  f=$((2600 + (i * 370) % 1400))
  sx -n -r $RATE -c 1 "$work/call$i.wav" synth 0.12 sine $f-$((f + 900)) fade q 0.01 0.12 0.05 gain -18 pad "$at" 0
  calls+=(-v 1 "$work/call$i.wav")
  i=$((i + 1))
done
sx -m -v 1 "$work/wind.wav" "${calls[@]}" "$work/forest_m.wav"
sx "$work/forest_m.wav" "$work/forest.wav" trim 0 $LOOP fade t 0.03 $LOOP 0.03 norm -6
mp3 "$work/forest.wav" 64 sound/forest.mp3

# Stream: band-limited noise with a slow babbling modulation.
sx -n -r $RATE -c 1 "$work/stream_a.wav" synth $LOOP pinknoise bandpass 900 600 tremolo 3.1 35 gain -8
sx -n -r $RATE -c 1 "$work/stream_b.wav" synth $LOOP pinknoise bandpass 2200 1200 tremolo 4.7 45 gain -14
sx -m "$work/stream_a.wav" "$work/stream_b.wav" "$work/stream.wav" fade t 0.03 $LOOP 0.03 norm -6
mp3 "$work/stream.wav" 64 sound/stream.mp3

# Success: a plucked major arpeggio, C5 E5 G5 C6.
parts=()
n=0
for f in 523.25 659.25 783.99 1046.5; do
  sx -n -r $RATE -c 1 "$work/note$n.wav" synth 0.7 pluck $f fade q 0.005 0.7 0.4 pad "$(echo "$n * 0.09" | bc)" 0
  parts+=("$work/note$n.wav")
  n=$((n + 1))
done
sx -m "${parts[@]}" "$work/success.wav" reverb 20 norm -3
mp3 "$work/success.wav" 128 sound/success.mp3
pcm "$work/success.wav" sound/success.wav

# Coin throw: a flicked metal ring with a spinning shimmer.
sx -n -r $RATE -c 1 "$work/throw.wav" synth 0.9 sine 3150 sine 4420 sine 6100 \
   remix - tremolo 18 60 fade p 0.002 0.9 0.7 norm -4
mp3 "$work/throw.wav" 128 coin/throw.mp3
pcm "$work/throw.wav" coin/throw.wav

# Coin land: a dull knock, then a short metallic rattle.
sx -n -r $RATE -c 1 "$work/knock.wav" synth 0.08 brownnoise lowpass 900 fade p 0.001 0.08 0.07 gain 6
sx -n -r $RATE -c 1 "$work/rattle.wav" synth 0.45 sine 2900 sine 4100 remix - tremolo 32 80 \
   fade p 0.002 0.45 0.4 gain -8 pad 0.03 0
sx -m "$work/knock.wav" "$work/rattle.wav" "$work/land.wav" norm -3
mp3 "$work/land.wav" 128 coin/land.mp3
pcm "$work/land.wav" coin/land.wav

echo "sounds written under $(pwd)/sound and $(pwd)/coin"
