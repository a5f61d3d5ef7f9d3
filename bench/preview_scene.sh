# Sourced by the preview benchmarks. write_preview_scene FOLDER SIDE writes a
# SIDE x SIDE character and eyes-closed picture (a skin-coloured ellipse on a
# transparent surround), a 160x100 mouth and FOLDER/appdata/Talvenor/settings.json
# showing them in loudness mode. The mouth shows from loudness MIN (0.0, always,
# unless given) upwards: write_preview_scene FOLDER SIDE [MIN]
write_preview_scene() {
  local dir=$1 side=$2 min=${3:-0.0}
  local ellipse="ellipse $((side / 2)) $((side * 420 / 800)) $((side * 300 / 800)) $((side * 360 / 800)) 0 360"
  mkdir -p "$dir/appdata/Talvenor"
  convert -size "${side}x${side}" xc:none -fill '#c89678' -draw "$ellipse" "$dir/character.png"
  convert -size "${side}x${side}" xc:none -fill '#be8c6e' -draw "$ellipse" "$dir/blink.png"
  convert -size 160x100 xc:none -fill '#b42828' -draw 'ellipse 80 50 78 48 0 360' "$dir/mouth.png"
  cat >"$dir/appdata/Talvenor/settings.json" <<JSON
{
  "first_run_completed": true,
  "character_path": "$dir/character.png",
  "blink_path": "$dir/blink.png",
  "blink_min_interval": 3.0,
  "blink_max_interval": 7.0,
  "mouth_images": [
    {"path": "$dir/mouth.png", "min": $min, "max": 1.0, "x": 0, "y": 60, "width": 80}
  ]
}
JSON
}

# write_canvas_scene FOLDER SIDE writes the parts as they are often exported,
# each at the full canvas of SIDE x SIDE: the character, and a closed and an
# open mouth (an ellipse amid transparency) drawn over it at its shown width,
# the closed one below loudness 0.05 and the open one from there.
write_canvas_scene() {
  local dir=$1 side=$2
  local face="ellipse $((side / 2)) $((side / 2)) $((side * 3 / 8)) $((side * 9 / 20)) 0 360"
  local mouth="ellipse $((side / 2)) $((side * 5 / 8))"
  mkdir -p "$dir/appdata/Talvenor"
  convert -size "${side}x${side}" xc:none -fill '#c89678' -draw "$face" "$dir/character.png"
  convert -size "${side}x${side}" xc:none -fill '#b42828' -draw "$mouth $((side / 10)) $((side / 80)) 0 360" \
    "$dir/closed.png"
  convert -size "${side}x${side}" xc:none -fill '#b42828' -draw "$mouth $((side / 10)) $((side / 16)) 0 360" \
    "$dir/open.png"
  cat >"$dir/appdata/Talvenor/settings.json" <<JSON
{
  "first_run_completed": true,
  "character_path": "$dir/character.png",
  "mouth_images": [
    {"path": "$dir/closed.png", "min": 0.0, "max": 0.05, "x": 0, "y": 0, "width": 500},
    {"path": "$dir/open.png", "min": 0.05, "max": 1.0, "x": 0, "y": 0, "width": 500}
  ]
}
JSON
}
