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
