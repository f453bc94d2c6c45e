#!/usr/bin/env bash
# Renders the pictures drawn as SVG under svg/ (listed in svg/renders.txt) to
# the PNG and GIF files beside this script. The results are committed: the
# build needs none of this. Needs g++, pkg-config and Qt's SVG module
# (libqt5svg5-dev), and the fonts the labels name (DejaVu Sans, and
# WenQuanYi Micro Hei for Chinese).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC -O1 "$here/svg/render.cpp" -o "$work/render" $(pkg-config --cflags --libs Qt5Svg Qt5Gui Qt5Core)
QT_QPA_PLATFORM=offscreen "$work/render" "$here/svg/renders.txt" "$here"
