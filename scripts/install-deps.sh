#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake pkg-config
  tk8.6-dev libsdl2-dev libsdl2-image-dev libpng-dev libjpeg-dev zlib1g-dev portaudio19-dev libasound2-dev libjack-jackd2-dev libasound2-plugins
  nlohmann-json3-dev libfftw3-dev libicu-dev libx11-dev libboost-stacktrace-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev fonts-ipafont-gothic xdg-utils
  xvfb openbox x11-utils xdotool imagemagick pulseaudio pulseaudio-utils espeak-ng sox
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
