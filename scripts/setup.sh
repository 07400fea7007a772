#!/usr/bin/env bash
# Installs the Debian packages the product needs to build, test and run.
# Idempotent: a second run installs nothing and rewrites nothing. The system's
# fontconfig is left as it is: the window registers its Tahoma itself.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libudev-dev libcli11-dev libssl-dev
  fonts-wine fonts-paratype fontconfig libfontconfig-dev
  xvfb xauth
  srecord valgrind tmux
  ser2net python3-serial
  libpq-dev postgresql
  clang-format ccache
  clang libclang-rt-14-dev
  scdoc man-db file dpkg-dev lintian desktop-file-utils appstream
  g++-mingw-w64-x86-64-posix wine64 wine
  wixl msitools
  chromium chromium-driver
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Earlier setups registered fonts-wine's folder with the system's fontconfig,
# which offers its thin bold Tahoma to every program: take that back.
old_conf=/etc/fonts/conf.d/90-korvalith-wine-fonts.conf
if [ -e "$old_conf" ] || [ -L "$old_conf" ]; then
  echo "setup: removing $old_conf"
  as_root rm -f "$old_conf"
  as_root fc-cache -f >/dev/null
fi
