#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Qt's SQL drivers are only recommended by its packages; the benchmarks' Qt peers need them.
  libqt6sql6-sqlite libqt6sql6-psql
  libsqlite3-dev libpq-dev postgresql
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-arphic-uming
  # lupdate and lrelease for our catalogues; Qt's own translations (qtbase_zh_TW.qm).
  qt6-l10n-tools qt6-translations-l10n
  xvfb xauth
  # The keyboard round under a real X server: a window manager, real key input, and the
  # windows' X properties.
  openbox xdotool x11-utils
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  openssl libssl-dev iproute2
  # The package check: lintian on the Debian packages, systemd-analyze on the service's
  # unit (it runs man for the unit's Documentation=), adduser for the service's user.
  lintian systemd man-db adduser
  # The service check asks the installed storefront for its pages and pictures (urllib).
  python3
  # The storefront's HTTP server, and the browser its test drives (headless, through
  # chromedriver and Selenium).
  libcpp-httplib-dev
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
