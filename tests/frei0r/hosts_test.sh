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

# Scripts of the cases' own, in an artist's folder here (script N: vrpyNN.py).
own_scripts() {
  export VARNU_SCRIPT_FOLDER=$PWD/scripts/
  mkdir scripts
  # Script 61 leaves a thread running pure Python for ever: every instance
  # that waits for the lock in another interpreter must still get it.
  cat >scripts/vrpy61.py <<'EOF'
import threading
def _spin():
    n = 0
    while True:
        n += 1
if "_spinner" not in globals():
    _spinner = threading.Thread(target=_spin, daemon=True)
    _spinner.start()
def vrpy_main(x):
    x.layer_out_context.set_source_rgb(1, 0, 0)
    x.layer_out_context.paint()
EOF
  # Script 62 changes what it shares with the host's process, every frame:
  # the working directory, the mask, descriptors 1 and 2, and a file of its
  # own that takes descriptor 1.
  cat >scripts/vrpy62.py <<'EOF'
import os
def vrpy_main(x):
    global _taken
    os.chdir("/")
    os.umask(0o777)
    os.close(1)
    os.close(2)
    _taken = open(os.devnull, "w")
EOF
}
# A host that hangs is stopped and fails the case.
bounded() {
  local status=0
  timeout -k 5 60 "$@" || status=$?
  ((status != 124 && status != 137)) || fail "$1 still ran after 60 s"
  return $status
}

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
ffmpeg-script-thread)
  # Two instances in one graph: the second waits while the first's thread runs.
  own_scripts
  bounded ffmpeg -v error -f lavfi -i color=c=0x808080:size=320x240:rate=24 -frames:v 24 \
    -vf "frei0r=varnupy:61|$quiet,frei0r=varnupy:61|$quiet" frame%02d.png
  expect_pixel frame24.png 160 120 255 0 0
  ;;
gst-script-thread)
  own_scripts
  bounded gst-launch-1.0 -q videotestsrc num-buffers=24 pattern=black ! \
    video/x-raw,width=320,height=240,framerate=24/1 ! videoconvert ! \
    frei0r-filter-varnu-python script=61 stdout=false stderr=false ! \
    frei0r-filter-varnu-python script=61 stdout=false stderr=false ! \
    videoconvert ! pngenc ! multifilesink location=frame%d.png
  expect_pixel frame23.png 160 120 255 0 0
  ;;
melt-script-thread)
  # Parallel workers, each with an instance of its own, all at once.
  own_scripts
  bounded melt -silent -quiet color:0x808080ff out=23 -filter frei0r.varnupy script=61 stdout=0 stderr=0 \
    -consumer avformat:frame%02d.png vcodec=png real_time=-2 width=320 height=240 2>melt.txt ||
    fail "melt exited with $?: $(tail -3 melt.txt)"
  frames=(frame*.png)
  ((${#frames[@]} == 24)) || fail "melt wrote ${#frames[@]} frames, not 24"
  expect_pixel frame24.png 160 120 255 0 0
  ;;
ffmpeg-process-state)
  # Raw frames on stdout, then the closing summary on stderr; then pictures
  # by a relative path, with the mode the umask gives.
  own_scripts
  umask 022
  bounded ffmpeg -v info -nostats -f lavfi -i color=c=0x808080:size=320x240:rate=24 -frames:v 3 \
    -vf "frei0r=varnupy:62|$quiet" -f rawvideo -pix_fmt rgba - >frames.rgba 2>ffmpeg.txt ||
    fail "ffmpeg exited with $?: $(tail -3 ffmpeg.txt)"
  size=$(stat -c %s frames.rgba)
  ((size == 3 * 320 * 240 * 4)) || fail "ffmpeg wrote $size bytes of raw video to stdout"
  grep -q "muxing overhead" ffmpeg.txt || fail "ffmpeg's summary did not reach stderr"
  bounded ffmpeg -v error -f lavfi -i color=c=0x808080:size=320x240:rate=24 -frames:v 2 \
    -vf "frei0r=varnupy:62|$quiet" frame%d.png 2>ffmpeg.txt || fail "ffmpeg exited with $?: $(tail -3 ffmpeg.txt)"
  [[ -f frame2.png ]] || fail "the pictures are not in the working directory"
  mode=$(stat -c %a frame2.png)
  [[ $mode == 644 ]] || fail "frame2.png has mode $mode"
  ;;
# preroll: parallel workers give the frames of a render in order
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
# widths ffmpeg pads: one line naming the widths that work
ffmpeg-padded-width)
  for width in 854 848; do
    ffmpeg -v error -f lavfi -i testsrc2=size=${width}x480:rate=24 -frames:v 3 \
      -vf "frei0r=varnupy:example1|$quiet" -f null - 2>stderr-$width.txt
  done
  said=$(grep -c "854 pixels wide.*848 or 864" stderr-854.txt || true)
  ((said == 1)) || fail "at 854 wide the padded rows were said $said times: $(cat stderr-854.txt)"
  ! grep -q "pixels wide" stderr-848.txt || fail "848 is a width that works, yet: $(cat stderr-848.txt)"
  ;;
# a Kdenlive project: the effect on a clip, rendered by melt
melt-kdenlive-project)
  melt -silent -quiet "$here/kdenlive_project.mlt" \
    -consumer avformat:frame%02d.png vcodec=png 2>melt.txt || fail "melt exited with $?: $(tail -3 melt.txt)"
  frames=(frame*.png)
  ((${#frames[@]} == 24)) || fail "melt wrote ${#frames[@]} frames, not 24"
  for f in frame01.png frame24.png; do expect_pixel "$f" 160 120 230 26 26; done  # example 1's disc
  expect_pixel frame01.png 5 5 128 128 128
  ;;
# a script file of any name, a module beside it
melt-script-file)
  mkdir -p "shot one"
  printf 'RED = (1.0, 0.0, 0.0)\n' >"shot one/shade.py"
  printf 'import shade\n\ndef vrpy_main(x):\n    x.layer_out_context.set_source_rgb(*shade.RED)\n    x.layer_out_context.paint()\n' \
    >"shot one/fill red.py"
  melt -silent -quiet color:0x808080ff out=1 -filter frei0r.varnupy "script=$PWD/shot one/fill red.py" stdout=0 \
    -consumer avformat:frame%d.png vcodec=png width=320 height=240 2>melt.txt || fail "melt exited with $?: $(tail -3 melt.txt)"
  expect_pixel frame1.png 160 120 255 0 0
  ;;
*) fail "unknown case" ;;
esac
echo "ok ($case)"
