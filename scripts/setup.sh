#!/usr/bin/env bash
# Installs the Debian packages the product needs to build, test and run, and
# registers the Tahoma font (from fonts-wine) with fontconfig. Idempotent: a
# second run installs nothing and rewrites nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libcli11-dev libssl-dev
  fonts-wine fontconfig
  xvfb xauth
  srecord valgrind
  clang-format ccache
  clang libclang-rt-14-dev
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

# fonts-wine puts Tahoma where fontconfig does not look; point fontconfig at it.
conf=/etc/fonts/conf.d/90-korvalith-wine-fonts.conf
if [ ! -f "$conf" ]; then
  echo "setup: registering /usr/share/wine/fonts with fontconfig"
  as_root tee "$conf" >/dev/null <<'XML'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/wine/fonts</dir>
</fontconfig>
XML
  as_root fc-cache -f >/dev/null
fi
