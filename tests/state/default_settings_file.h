#pragma once

// The defaults exactly as settings.json holds them.
inline constexpr const char* DEFAULTS_FILE = R"({
  "first_run_completed": false,
  "character_path": "",
  "mic_device": null,
  "mouth_x": 0,
  "mouth_y": -100,
  "mouth_width": 80,
  "mouth_images": [],
  "mouth_render_mode": "parts",
  "blink_path": "",
  "blink_x": 0,
  "blink_y": -145,
  "blink_width": 120,
  "blink_min_interval": 3.0,
  "blink_max_interval": 7.0,
  "blink_test_display": false,
  "blink_render_mode": "parts",
  "vowel_mode_enabled": false,
  "vowel_render_mode": "parts",
  "full_vowel_paths": {
    "closed": "",
    "a": "",
    "i": "",
    "u": "",
    "e": "",
    "o": ""
  },
  "full_vowel_transforms": {
    "closed": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "a": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "i": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "u": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "e": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "o": {
      "x": 0,
      "y": 0,
      "width": 400
    }
  },
  "full_vowel_adjust_mode": false,
  "full_vowel_adjust_key": "closed",
  "full_blink_vowel_paths": {
    "closed": "",
    "a": "",
    "i": "",
    "u": "",
    "e": "",
    "o": ""
  },
  "full_blink_vowel_transforms": {
    "closed": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "a": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "i": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "u": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "e": {
      "x": 0,
      "y": 0,
      "width": 400
    },
    "o": {
      "x": 0,
      "y": 0,
      "width": 400
    }
  },
  "full_blink_vowel_adjust_mode": false,
  "full_blink_vowel_adjust_key": "closed",
  "vowel_silence_threshold": 0.008,
  "vowel_sensitivity": 1.0,
  "vowel_calibration_targets": {},
  "vowel_transforms": {
    "closed": {
      "x": 0,
      "y": -100,
      "width": 80
    },
    "a": {
      "x": 0,
      "y": -100,
      "width": 80
    },
    "i": {
      "x": 0,
      "y": -100,
      "width": 80
    },
    "u": {
      "x": 0,
      "y": -100,
      "width": 80
    },
    "e": {
      "x": 0,
      "y": -100,
      "width": 80
    },
    "o": {
      "x": 0,
      "y": -100,
      "width": 80
    }
  },
  "vowel_paths": {
    "closed": "",
    "a": "",
    "i": "",
    "u": "",
    "e": "",
    "o": ""
  },
  "vowel_adjust_mode": false,
  "vowel_adjust_key": "closed",
  "background_name": "グリーン",
  "background_color": [
    0,
    255,
    0
  ],
  "obs_mode": false
})";
