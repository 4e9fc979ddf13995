#!/usr/bin/env bash
# Brings a Debian 12 machine up to what Tarvox needs to build and test:
# the missing Debian packages, then the JUCE 8 module sources.
# Safe to run again: it does no network work when everything is in place.
# With --bench it also installs the peers the benchmark compares Tarvox with.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${TARVOX_BUILD_DIR:-$root/build}
juce_dir=${TARVOX_JUCE_DIR:-$root/.deps/juce}

packages=(
    build-essential cmake ninja-build pkg-config
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxrender-dev libxcomposite-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libsndfile1-dev libsoxr-dev libebur128-dev libvorbis-dev libogg-dev libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    python3-dev pybind11-dev python3-numpy python3-pytest python3-scipy
    xvfb xauth xdotool x11-utils imagemagick zenity openbox xsettingsd xclip
    librsvg2-bin appstream desktop-file-utils zsh parallel
    dpkg-dev ca-certificates debian-archive-keyring
)

if [ "${1:-}" = "--bench" ]; then
    packages+=(sox ffmpeg jconvolver python3 python3-numpy python3-scipy python3-soundfile time)
fi

juce_package=juce-modules-source-data
juce_version=8.0.6+ds-2
juce_sha256=ecc4a578b6927a59b7805839a955697242a4848a66fbe9ac99c9405cb7df3b91

as_root()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages()
{
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The Debian mirror the machine already uses, read from its own apt sources.
debian_mirror()
{
    local uri
    uri=$(grep -hsE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null \
              | awk '{print $2}' | grep -v -- '-security' | head -n 1 || true)
    if [ -z "$uri" ]; then
        uri=$(grep -hsE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
                  | sed -E 's/\[[^]]*\]//' | awk '{print $2}' | grep -v -- '-security' | head -n 1 || true)
    fi
    [ -n "$uri" ] || { echo "No Debian mirror found in the apt sources." >&2; exit 1; }
    echo "${uri%/}"
}

fetch_juce()
{
    [ -f "$juce_dir/.complete" ] && return 0

    local apt_dir=$build_dir/apt
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/empty" "$apt_dir/download"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_mirror) trixie main" > "$apt_dir/sources.list"

    local apt_opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/empty"
        -o "Dir::Etc::PreferencesParts=$apt_dir/empty"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=root"
    )
    echo "Fetching $juce_package $juce_version"
    apt-get -q "${apt_opts[@]}" update
    (cd "$apt_dir/download" && apt-get -q "${apt_opts[@]}" download "$juce_package=$juce_version")

    local deb
    deb=$(ls "$apt_dir"/download/*.deb)
    echo "$juce_sha256  $deb" | sha256sum --check --quiet \
        || { echo "Checksum mismatch for $deb" >&2; exit 1; }

    rm -rf "$juce_dir"
    mkdir -p "$juce_dir"
    dpkg-deb -x "$deb" "$juce_dir/package"
    ln -s package/usr/share/juce/modules "$juce_dir/modules"
    touch "$juce_dir/.complete"
    rm -rf "$apt_dir"
}

install_missing_packages
if [ -z "${TARVOX_JUCE_MODULES_DIR:-}" ]; then
    fetch_juce
fi
