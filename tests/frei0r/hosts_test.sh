#!/usr/bin/env bash
# The frei0r module in the real hosts: ffmpeg, melt and gst-launch.
#   hosts_test.sh MODULE_DIR WORK_DIR CASE
# Every run keeps FREI0R_PATH, HOME and the GStreamer registry inside the
# build tree, so that nothing installed for the user is read or written.
set -euo pipefail
module_dir=$1 work=$2 case=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work/$case"
mkdir -p "$work/$case/home"
cd "$work/$case"
export FREI0R_PATH=$module_dir HOME=$PWD/home GST_REGISTRY=$PWD/gst-registry.bin
unset DISPLAY

fail() { echo "FAIL ($case): $*" >&2; exit 1; }
# "R G B" of pixel X,Y of an image.
pixel() {
  ffmpeg -v error -i "$1" -vf "crop=1:1:$2:$3,format=rgb24" -f rawvideo - | od -An -tu1 | xargs
}
# Each channel of pixel X,Y within 12 of R G B.
expect_pixel() {
  local file=$1 x=$2 y=$3 got
  got=$(pixel "$file" "$x" "$y")
  read -r r g b <<<"$got"
  for pair in "$r $4" "$g $5" "$b $6"; do
    read -r have want <<<"$pair"
    ((have - want <= 12 && want - have <= 12)) || fail "$file at $x,$y is ($got), expected ($4 $5 $6)"
  done
}

# ffmpeg's positional list: script, floats 0-7, points 0-3 (x|y), colours 0-3,
# paths 0 and 1, then stdout, its x|y, stderr.
defaults="0.5|0.5|0.5|0.5|0.5|0.5|0.5|0.5|0.1|0.1|0.9|0.1|0.9|0.9|0.1|0.9|white|red|green|blue"
quiet="$defaults|||n|0|0.05|n"
# Widths are multiples of 16: ffmpeg's frei0r filter shears other widths.
source=(-f lavfi -i testsrc2=size=320x240:rate=24)

case $case in
ffmpeg-pass-through)
  # A script that is not there, consoles off: every frame is the input's.
  ffmpeg -v error "${source[@]}" -frames:v 5 -vf format=rgba -f framemd5 input.md5
  ffmpeg -v error "${source[@]}" -frames:v 5 -vf "format=rgba,frei0r=varnupy:99|$quiet" \
    -f framemd5 output.md5 2>stderr.txt
  diff <(grep -v '^#' input.md5) <(grep -v '^#' output.md5) || fail "frames differ from the input"
  grep -q "couldn't open /vrpy/vrpy99.py" stderr.txt || fail "the script's error is not on stderr"
  ;;
ffmpeg-example)
  ffmpeg -v error -f lavfi -i color=c=0x808080:size=320x240:rate=24 -frames:v 2 \
    -vf "frei0r=varnupy:example1|$quiet" frame%d.png
  expect_pixel frame2.png 160 120 230 26 26  # colour 1 (red) at 80 % over grey
  ;;
melt-parallel)
  # What Kdenlive and Shotcut do: one instance per worker thread, all at once.
  melt -silent -quiet color:0x808080ff out=23 -filter frei0r.varnupy script=example1 stdout=0 stderr=0 \
    -consumer avformat:frame%02d.png vcodec=png real_time=-4 width=320 height=240 2>melt.txt ||
    fail "melt exited with $?: $(tail -3 melt.txt)"
  frames=(frame*.png)
  ((${#frames[@]} == 24)) || fail "melt wrote ${#frames[@]} frames, not 24"
  for f in frame01.png frame12.png frame24.png; do expect_pixel "$f" 160 120 230 26 26; done
  ;;
gst-filter-mask)
  # Example 4 fills the mask on path 0 with colour 0 (white) at half alpha;
  # without it, it would fill the four points' larger square instead.
  gst-launch-1.0 -q videotestsrc num-buffers=2 pattern=black ! \
    video/x-raw,width=320,height=240,framerate=24/1 ! videoconvert ! \
    frei0r-filter-varnu-python script=example4 stdout=false stderr=false \
      path-0="0.25/0.25 0.75/0.25 0.75/0.75 0.25/0.75" ! \
    videoconvert ! pngenc ! multifilesink location=frame%d.png
  expect_pixel frame1.png 160 120 128 128 128
  expect_pixel frame1.png 48 120 0 0 0
  ;;
gst-mixer3)
  # The second input is the effect's layer 1, which example 5 draws at the centre.
  caps=video/x-raw,width=320,height=240,framerate=24/1
  gst-launch-1.0 -q frei0r-mixer-varnu-python-mix3 name=mix script=example5 stdout=false stderr=false ! \
    videoconvert ! pngenc ! multifilesink location=frame%d.png \
    videotestsrc num-buffers=2 pattern=black ! $caps ! videoconvert ! mix.sink_0 \
    videotestsrc num-buffers=2 pattern=green ! $caps ! videoconvert ! mix.sink_1 \
    videotestsrc num-buffers=2 pattern=red ! $caps ! videoconvert ! mix.sink_2 2>gst.txt
  expect_pixel frame1.png 160 120 0 255 0
  ;;
# ---- preroll: parallel workers give the frames of a render in order ----
melt-preroll)
  # Example 3 counts the frames its instance rendered: under real_time=-8
  # each worker's instance sees only some frames unless it prerolls.
  render() {  # FOLDER REAL_TIME PREROLL
    mkdir "$1"
    melt -silent -quiet color:0x808080ff out=23 -filter frei0r.varnupy script=example3 preroll="$3" \
      "frame rate=25" stdout=0 stderr=0 -consumer avformat:"$1"/frame%02d.png vcodec=png real_time="$2" \
      width=320 height=240 2>"$1.txt" || fail "melt exited with $?: $(tail -3 "$1.txt")"
    (cd "$1" && md5sum frame*.png) >"$1.md5"
  }
  render in-order 0 0
  render parallel -8 1
  render parallel-without -8 0
  (($(wc -l <in-order.md5) == 24)) || fail "melt wrote $(wc -l <in-order.md5) frames, not 24"
  diff in-order.md5 parallel.md5 || fail "with preroll, parallel frames differ from those in order"
  ! cmp -s in-order.md5 parallel-without.md5 || fail "without preroll the frames should differ"
  ;;
# ---- end of preroll ----
# ---- widths ffmpeg pads: one line naming the widths that work ----
ffmpeg-padded-width)
  for width in 854 848; do
    ffmpeg -v error -f lavfi -i testsrc2=size=${width}x480:rate=24 -frames:v 3 \
      -vf "frei0r=varnupy:example1|$quiet" -f null - 2>stderr-$width.txt
  done
  said=$(grep -c "854 pixels wide.*848 or 864" stderr-854.txt || true)
  ((said == 1)) || fail "at 854 wide the padded rows were said $said times: $(cat stderr-854.txt)"
  ! grep -q "pixels wide" stderr-848.txt || fail "848 is a width that works, yet: $(cat stderr-848.txt)"
  ;;
# ---- end of widths ffmpeg pads ----
# ---- a Kdenlive project: the effect on a clip, rendered by melt ----
melt-kdenlive-project)
  melt -silent -quiet "$here/kdenlive_project.mlt" \
    -consumer avformat:frame%02d.png vcodec=png 2>melt.txt || fail "melt exited with $?: $(tail -3 melt.txt)"
  frames=(frame*.png)
  ((${#frames[@]} == 24)) || fail "melt wrote ${#frames[@]} frames, not 24"
  for f in frame01.png frame24.png; do expect_pixel "$f" 160 120 230 26 26; done  # example 1's disc
  expect_pixel frame01.png 5 5 128 128 128
  ;;
# ---- end of a Kdenlive project ----
# ---- a script file of any name, a module beside it ----
melt-script-file)
  mkdir -p "shot one"
  printf 'RED = (1.0, 0.0, 0.0)\n' >"shot one/shade.py"
  printf 'import shade\n\ndef vrpy_main(x):\n    x.layer_out_context.set_source_rgb(*shade.RED)\n    x.layer_out_context.paint()\n' \
    >"shot one/fill red.py"
  melt -silent -quiet color:0x808080ff out=1 -filter frei0r.varnupy "script=$PWD/shot one/fill red.py" stdout=0 \
    -consumer avformat:frame%d.png vcodec=png width=320 height=240 2>melt.txt || fail "melt exited with $?: $(tail -3 melt.txt)"
  expect_pixel frame1.png 160 120 255 0 0
  ;;
# ---- end of a script file ----
*) fail "unknown case" ;;
esac
echo "ok ($case)"
