#!/bin/sh
# Makes the small ASF fixtures the tests use, with the ffmpeg program and its own synthetic sources
# (lavfi testsrc and sine), into the directory given as the first argument.
#
#   tests/data/make_fixtures.sh OUTDIR [NAME...]
#
# Without names every fixture is made; a fixture that already exists is kept.  Each is 2 seconds long,
# 160x120 at 15 frames per second (one key frame per second), mono audio at 32000 Hz, and a few tens of
# kilobytes, so they are made at test time and never committed.
#
#   h264_aac.asf   H.264 (fourcc "h264") + AAC-LC
#   h264_only.asf  H.264 video only
#   aac_only.asf   AAC-LC audio only
#   wmv2_wma2.asf  Windows Media Video 8 + Windows Media Audio 2
#   wma1.asf       Windows Media Audio 1, audio only
#
# Made only when named (decoder tests and benchmarks):
#   aac_stereo48.asf  AAC-LC stereo at 48000 Hz, audio only
#   aac_51.asf        AAC-LC 5.1 (six channels) at 48000 Hz, audio only
#   h264_bframes.asf  H.264 Main profile with B-frames, 320x240, video only
#   wmv1_only.asf     Windows Media Video 7, video only
#   wmv2_320.asf      Windows Media Video 8 at 320x240, video only
#   h264_aac_720p.asf H.264 1280x720 at 30 frames per second + AAC-LC stereo 48000 Hz, 20 seconds
#   h264_aac_60s.asf  H.264 320x240 at 30 frames per second + AAC-LC stereo 32000 Hz, 60 seconds (whole
#                     chains and the presentation measurement)
#   h264_wma2_60s.asf H.264 320x240 at 30 frames per second + Windows Media Audio 2 stereo 32000 Hz, 60 seconds
#   xc_320_bf_44k.asf H.264 Main with B-frames 320x240 at 25 frames per second + AAC-LC stereo 44100 Hz,
#                     1 second (cross-check against ffprobe and ffmpeg)
#   xc_640_bf_48k.asf H.264 Main with B-frames 640x480 at 25 frames per second + AAC-LC stereo 48000 Hz,
#                     1 second (the same)
#
# The playback tables (tests/Player/PlayerPlaybackTest.cpp), 3 seconds each, H.264 320x240 at 15 frames per
# second with a key frame every second and AAC-LC mono at 32000 Hz unless the name says otherwise:
#   pb_base   as said;                      pb_f25, pb_f30   25 and 30 frames per second
#   pb_key10  25 frames per second, a key frame every 10 s (x264's default interval: only the first)
#   pb_bframes  Main profile with two B-frames
#   pb_aac_m44, pb_aac_m48, pb_aac_s32, pb_aac_s44, pb_aac_s48   AAC-LC mono / stereo at that rate
#   pb_wma_s44  Windows Media Audio 2 stereo at 44100 Hz
#   pb_720    1280x720 at 30 frames per second + AAC-LC stereo at 48000 Hz
#   pb_444    H.264 4:4:4 made from RGB input (as x264 makes it)
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 OUTDIR [NAME...]" >&2
  exit 2
fi
out=$1
shift
mkdir -p "$out"
names=${*:-"h264_aac h264_only aac_only wmv2_wma2 wma1"}

video="-f lavfi -i testsrc=size=160x120:rate=15:duration=2"
audio="-f lavfi -i sine=frequency=440:sample_rate=32000:duration=2"
h264="-c:v libx264 -preset ultrafast -profile:v baseline -pix_fmt yuv420p -g 15 -bf 0 -threads 1 -tag:v h264"
aac="-c:a aac -b:a 32k -ac 1"
common="-hide_banner -loglevel error -nostdin -y -fflags +bitexact -flags +bitexact"

make() {
  name=$1
  shift
  target="$out/$name.asf"
  [ -s "$target" ] && return 0
  # Written under a name of this process first, so that a half-made file is never taken for a fixture
  # and two test programs making the same fixture at once do not write into one file.
  # shellcheck disable=SC2086
  ffmpeg $common "$@" -f asf "$target.part$$"
  mv -f "$target.part$$" "$target"
}

# The playback tables' parts: pbvi RATE [SIZE] (video input), pbv RATE GOP (H.264 output), pbai RATE (audio
# input), pba CHANNELS CODEC (audio output). Inputs go before outputs.
pbvi() { echo "-f lavfi -i testsrc=size=${2:-320x240}:rate=$1:duration=3"; }
pbv() { echo "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g $2 -threads 1 -tag:v h264"; }
pbai() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=3"; }
pba() { echo "-c:a $2 -b:a 96k -ac $1"; }

for n in $names; do
  case $n in
    pb_base)    make pb_base $(pbvi 15) $(pbai 32000) $(pbv 15 15) $(pba 1 aac) ;;
    pb_f25)     make pb_f25 $(pbvi 25) $(pbai 32000) $(pbv 25 25) $(pba 1 aac) ;;
    pb_f30)     make pb_f30 $(pbvi 30) $(pbai 32000) $(pbv 30 30) $(pba 1 aac) ;;
    pb_key10)   make pb_key10 $(pbvi 25) $(pbai 32000) $(pbv 25 250) $(pba 1 aac) ;;
    pb_bframes) make pb_bframes $(pbvi 15) $(pbai 32000) -c:v libx264 -preset ultrafast -profile:v main -bf 2 \
                  -x264-params b-adapt=0 -pix_fmt yuv420p -g 15 -threads 1 -tag:v h264 $(pba 1 aac) ;;
    pb_aac_m44) make pb_aac_m44 $(pbvi 15) $(pbai 44100) $(pbv 15 15) $(pba 1 aac) ;;
    pb_aac_m48) make pb_aac_m48 $(pbvi 15) $(pbai 48000) $(pbv 15 15) $(pba 1 aac) ;;
    pb_aac_s32) make pb_aac_s32 $(pbvi 15) $(pbai 32000) $(pbv 15 15) $(pba 2 aac) ;;
    pb_aac_s44) make pb_aac_s44 $(pbvi 15) $(pbai 44100) $(pbv 15 15) $(pba 2 aac) ;;
    pb_aac_s48) make pb_aac_s48 $(pbvi 15) $(pbai 48000) $(pbv 15 15) $(pba 2 aac) ;;
    pb_wma_s44) make pb_wma_s44 $(pbvi 15) $(pbai 44100) $(pbv 15 15) $(pba 2 wmav2) ;;
    pb_720)     make pb_720 -f lavfi -i testsrc2=size=1280x720:rate=30:duration=3 $(pbai 48000) $(pbv 30 30) \
                  $(pba 2 aac) ;;
    pb_444)     make pb_444 $(pbvi 15) $(pbai 32000) -c:v libx264 -preset ultrafast -g 15 -threads 1 -tag:v h264 \
                  $(pba 1 aac) ;;
    h264_aac)  make h264_aac $video $audio $h264 $aac ;;
    h264_only) make h264_only $video $h264 -an ;;
    aac_only)  make aac_only $audio $aac -vn ;;
    wmv2_wma2) make wmv2_wma2 $video $audio -c:v wmv2 -b:v 200k -c:a wmav2 -b:a 32k -ac 1 ;;
    wma1)      make wma1 $audio -c:a wmav1 -b:a 32k -ac 1 -vn ;;
    aac_stereo48) make aac_stereo48 -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" \
                    -af "pan=stereo|c0=c0|c1=0.5*c0" -c:a aac -b:a 96k -vn ;;
    aac_51)    make aac_51 -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=1" \
                 -af "pan=5.1|c0=c0|c1=0.8*c0|c2=0.6*c0|c3=0.1*c0|c4=0.4*c0|c5=0.2*c0" -c:a aac -b:a 192k -vn ;;
    h264_bframes) make h264_bframes -f lavfi -i testsrc=size=320x240:rate=15:duration=2 \
                    -c:v libx264 -preset ultrafast -profile:v main -bf 2 -g 15 -pix_fmt yuv420p -threads 1 \
                    -x264-params b-adapt=0 -tag:v h264 -an ;;
    wmv1_only) make wmv1_only $video -c:v wmv1 -b:v 200k -an ;;
    wmv2_320)  make wmv2_320 -f lavfi -i testsrc=size=320x240:rate=15:duration=2 -c:v wmv2 -b:v 400k -an ;;
    h264_aac_720p) make h264_aac_720p -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
                     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" \
                     -c:v libx264 -preset veryfast -profile:v main -pix_fmt yuv420p -g 60 -threads 2 -tag:v h264 \
                     -c:a aac -b:a 128k -ac 2 ;;
    h264_aac_60s) make h264_aac_60s -f lavfi -i testsrc=size=320x240:rate=30:duration=60 \
                    -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=60" \
                    -c:v libx264 -preset ultrafast -profile:v baseline -pix_fmt yuv420p -g 30 -bf 0 -threads 1 \
                    -tag:v h264 -c:a aac -b:a 64k -ac 2 ;;
    h264_wma2_60s) make h264_wma2_60s -f lavfi -i testsrc=size=320x240:rate=30:duration=60 \
                     -f lavfi -i "sine=frequency=440:sample_rate=32000:duration=60" \
                     -c:v libx264 -preset ultrafast -profile:v baseline -pix_fmt yuv420p -g 30 -bf 0 -threads 1 \
                     -tag:v h264 -c:a wmav2 -b:a 64k -ac 2 ;;
    xc_320_bf_44k) make xc_320_bf_44k -f lavfi -i testsrc=size=320x240:rate=25:duration=1 \
                     -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1" \
                     -c:v libx264 -preset ultrafast -profile:v main -bf 2 -g 12 -pix_fmt yuv420p -threads 1 \
                     -x264-params b-adapt=0 -tag:v h264 -c:a aac -b:a 96k -ac 2 ;;
    xc_640_bf_48k) make xc_640_bf_48k -f lavfi -i testsrc2=size=640x480:rate=25:duration=1 \
                     -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=1" \
                     -c:v libx264 -preset ultrafast -profile:v main -bf 3 -g 25 -pix_fmt yuv420p -threads 1 \
                     -x264-params b-adapt=0 -tag:v h264 -c:a aac -b:a 128k -ac 2 ;;
    *) echo "unknown fixture: $n" >&2; exit 2 ;;
  esac
done
