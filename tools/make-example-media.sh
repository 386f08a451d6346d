#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the example station's pictures and audio from its fics, with Debian's tools only:
#   examples/soundbase/webpL/NAME.webpL   the Logo of the site configuration and every PhotoPod
#                                         of a listed episode (WebP, drawn with ImageMagick)
#   examples/soundbase/ogg/EPISODE.ogg    every listed episode whose Ogg is "ok" (a four-second
#                                         tune from sox, encoded to Ogg Vorbis by oggenc)
#   examples/soundbase/mp3/EPISODE.mp3    the same tune as MP3 (lame), the copy the feeds offer to
#                                         the directories that take no Ogg
# The results are committed, so a build needs none of these tools; run this again after changing
# the example's Logo, PhotoPod or Ogg keys. The same fics give the same bytes.
#   tools/make-example-media.sh
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh --media
soundbase=examples/soundbase
# Debian's own name for ImageMagick 6's convert, independent of which convert comes first on PATH.
im=convert-im6.q16
font=DejaVu-Sans-Bold

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/webpL" "$work/ogg" "$work/mp3"

# The value of KEY in fic NAME, read as the program reads it: the text after the first " : ",
# up to the next one; the last line with the key wins; "Vide" is the empty text.
fic_value() {
  file="$soundbase/fic/$1.fic"
  [ -f "$file" ] || { echo "make-example-media: $file: no such fic" >&2; exit 1; }
  value=$(sed -n "s/^$2 : //p" "$file" | tail -n 1 | sed 's/ : .*//')
  [ "$value" = Vide ] && value=""
  printf '%s' "$value"
}

# draw NAME: writes the PNG of picture NAME; each picture of the example has its own drawing.
draw() {
  png="$work/$1.png"
  case "$1" in
    logo-canopee)  # 1400 px, as the podcast directories want the artwork made from it; the
      # stylesheet shows it 240 px wide, cut to a circle
      "$im" -size 1400x1400 radial-gradient:'#e8f5e9-#a5d6a7' \
        -fill '#5d4037' -draw 'rectangle 630,700 770,1038' \
        -fill '#2e7d32' -draw 'circle 700,537 700,245' -draw 'circle 455,688 455,478' \
        -draw 'circle 945,688 945,478' -fill '#388e3c' -draw 'circle 700,747 700,560' \
        -fill '#1b5e20' -font "$font" -pointsize 163 -gravity south -annotate +0+128 'Canopée' \
        "$png" ;;
    matinale)
      "$im" -size 600x600 gradient:'#fbc02d-#e65100' \
        -fill '#fff8e1' -draw 'circle 300,420 300,280' \
        -fill '#4e342e' -draw 'rectangle 0,420 600,600' \
        -fill white -font "$font" -pointsize 60 -gravity north -annotate +0+60 'La Matinale' \
        "$png" ;;
    jazz)
      "$im" -size 600x600 gradient:'#1a237e-#000000' \
        -fill '#111111' -stroke '#333333' -strokewidth 3 -draw 'circle 300,340 300,110' \
        -fill none -draw 'circle 300,340 300,150' -draw 'circle 300,340 300,190' \
        -draw 'circle 300,340 300,230' -stroke none -fill '#c62828' -draw 'circle 300,340 300,290' \
        -fill '#111111' -draw 'circle 300,340 300,332' \
        -fill '#ffd54f' -font "$font" -pointsize 56 -gravity north -annotate +0+28 'Jazz & Blues' \
        "$png" ;;
    quartier)
      "$im" -size 600x600 gradient:'#b3e5fc-#e1f5fe' \
        -fill '#8d6e63' -draw 'rectangle 40,300 200,560' -fill '#ffb74d' -draw 'rectangle 220,240 380,560' \
        -fill '#4db6ac' -draw 'rectangle 400,320 560,560' -fill '#455a64' \
        -draw 'polygon 30,300 120,220 210,300' -draw 'polygon 210,240 300,160 390,240' \
        -draw 'polygon 390,320 480,240 570,320' -fill '#fffde7' \
        -draw 'rectangle 80,340 120,390' -draw 'rectangle 260,290 300,340' \
        -draw 'rectangle 320,290 360,340' -draw 'rectangle 440,370 480,420' \
        -fill '#3e2723' -draw 'rectangle 280,470 320,560' -fill '#616161' -draw 'rectangle 0,560 600,600' \
        -fill '#01579b' -font "$font" -pointsize 52 -gravity north -annotate +0+40 'Voix du quartier' \
        "$png" ;;
    science)
      "$im" -size 600x600 gradient:'#004d40-#00251a' \
        -fill none -stroke '#80cbc4' -strokewidth 10 \
        -draw 'translate 300,340 ellipse 0,0 220,70 0,360' \
        -draw 'translate 300,340 rotate 60 ellipse 0,0 220,70 0,360' \
        -draw 'translate 300,340 rotate 120 ellipse 0,0 220,70 0,360' \
        -stroke none -fill '#ffca28' -draw 'circle 300,340 300,305' \
        -fill white -font "$font" -pointsize 54 -gravity north -annotate +0+30 'Science en vrac' \
        "$png" ;;
    *)
      echo "make-example-media: no drawing for the picture \"$1\"; add one to $0" >&2
      exit 1 ;;
  esac
}

picture() {
  [ -n "$1" ] || return 0
  [ -f "$work/webpL/$1.webpL" ] && return 0
  draw "$1"
  # The series' pictures are their feeds' artwork too: drawn at 600 px, made 1400 px.
  [ "$1" = logo-canopee ] || "$im" "$png" -filter Lanczos -resize 1400x1400 "$png"
  # -metadata none (the default) leaves out the PNG's creation times: the bytes depend only on
  # the drawing.
  cwebp -quiet -q 80 -m 6 "$work/$1.png" -o "$work/webpL/$1.webpL"
}

# tune SERIES INDEX: MIDI note numbers of the series' tune, raised by two semitones per episode so
# that each file differs; the last note is held.
tune() {
  case "$1" in
    la-matinale) notes="72 76 79 84 79 84" ;;
    club-jazz) notes="60 63 65 66 67 70" ;;
    voix-du-quartier) notes="67 69 71 74 71 67" ;;
    science-en-vrac) notes="84 79 88 76 91 72" ;;
    *) notes="69 72 76 81 76 69" ;;
  esac
  for n in $notes; do echo $((n + 2 * $2)); done
}

audio() {  # audio SERIES INDEX EPISODE TITLE ALBUM ARTIST
  parts=""
  i=0
  for note in $(tune "$1" "$2"); do
    i=$((i + 1))
    freq=$(awk -v n="$note" 'BEGIN { printf "%.2f", 440 * 2 ^ ((n - 69) / 12) }')
    length=0.6
    [ "$i" -eq 6 ] && length=1.2
    sox -R -n -r 22050 -c 1 -b 16 "$work/note$i.wav" synth "$length" pluck "$freq" gain -6 \
      fade 0.01 "$length" 0.3
    parts="$parts $work/note$i.wav"
  done
  # shellcheck disable=SC2086
  sox -R $parts "$work/$3.wav"
  # A fixed stream serial number: oggenc picks a random one otherwise.
  oggenc -Q -q 0 --serial 1 -t "$4" -l "$5" -a "$6" -o "$work/ogg/$3.ogg" "$work/$3.wav"
  lame --quiet -V 6 --tt "$4" --tl "$5" --ta "$6" "$work/$3.wav" "$work/mp3/$3.mp3"
}

station=$(fic_value _website-_config PrettyName)
picture "$(fic_value _website-_config Logo)"
for serie in $(fic_value _series-_index PodcastsStatiques); do
  album=$(fic_value "$serie" Titre)
  index=0
  for episode in $(fic_value "$serie" Episodes); do
    picture "$(fic_value "$episode" PhotoPod)"
    if [ "$(fic_value "$episode" Ogg)" = ok ]; then
      audio "$serie" "$index" "$episode" "$(fic_value "$episode" TextePod)" "$album" "$station"
    fi
    index=$((index + 1))
  done
done

# The whole set is replaced, so no picture or audio file outlives the key that named it.
for dir in webpL ogg mp3; do
  rm -rf "${soundbase:?}/$dir"
  cp -R "$work/$dir" "$soundbase/$dir"
done
echo "make-example-media: $(find "$soundbase/webpL" "$soundbase/ogg" "$soundbase/mp3" -type f | wc -l) files," \
  "$(du -cb "$soundbase/webpL" "$soundbase/ogg" "$soundbase/mp3" | tail -n 1 | cut -f 1) bytes"
