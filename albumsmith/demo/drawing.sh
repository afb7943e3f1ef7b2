# Sourced by the scripts that draw a folder of pictures: takes their one
# argument, the folder, into `dir`, and the font file that ImageMagick draws
# captions with (SUITE_DEMO_FONT, default DejaVu Sans) into `font`, or stops
# with what is missing.
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
command -v convert >/dev/null || { echo "$0: ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }
font=${SUITE_DEMO_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
[ -f "$font" ] || { echo "$0: the font file $font is needed (apt-get install fonts-dejavu-core)" >&2; exit 1; }
dir=$1
