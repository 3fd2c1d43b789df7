#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing the
# project needs. Does nothing when all of them are present.
set -euo pipefail

PACKAGES=(
  # build tools
  cmake ninja-build pkg-config g++ clang
  # libFuzzer for the fuzz targets (scripts/fuzz.sh)
  libclang-rt-14-dev
  # PDF: structure (qpdf) and content (MuPDF with its companions)
  libqpdf-dev qpdf libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev
  libjbig2dec0-dev libharfbuzz-dev
  # images, fonts, office packages, tags
  libjpeg-dev libpng-dev libexiv2-dev libfreetype-dev libzip-dev libpugixml-dev
  libtag1-dev
  # text recognition of scanned pages and images (Tesseract with its Japanese
  # and English data, on Leptonica)
  libtesseract-dev libleptonica-dev tesseract-ocr-jpn tesseract-ocr-eng
  # orientation detection of pages scanned upside down or sideways
  tesseract-ocr-osd
  # text, configuration, JSON
  libpcre2-dev libyaml-cpp-dev nlohmann-json3-dev
  # window
  qt6-base-dev
  # Qt's own texts (standard buttons, folder chooser) in Japanese
  qt6-translations-l10n
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Japanese fonts for the stamp and the window, PDF rendering for checks
  fonts-noto-cjk poppler-utils poppler-data xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
