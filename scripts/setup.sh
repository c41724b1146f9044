#!/bin/sh
# Installs from Debian what the build, the tests and the host need, on
# Debian 12 (bookworm) and Debian 13 (trixie) alike; the native g++ builds
# the hostile-input campaign's seed maker, and clang with its sanitizer and
# libFuzzer runtimes (libclang-rt-dev) the structure walk's fuzz target;
# nasm, Debian's mingw zlib and dpkg-dev (dpkg-source) cross-build FFmpeg's
# libraries from Debian's source (build-libav.sh), and the native
# libavcodec-dev, libswscale-dev and libavutil-dev (found with pkg-config)
# are the same libraries for the native tests and benchmarks of the
# plug-in's own decoders.
# Idempotent: when every package is present it only checks and returns.
set -eu

PACKAGES="g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev
binutils-mingw-w64-i686 cmake make googletest wine wine32:i386 xvfb xauth
fonts-wqy-microhei locales ffmpeg imagemagick python3 g++ clang libclang-rt-dev
nasm libz-mingw-w64-dev dpkg-dev libavcodec-dev libswscale-dev libavutil-dev pkg-config"

# A download that fails is tried once more.
retry_once() {
    "$@" || { echo "setup: '$*' failed; trying once more" >&2; sleep 5; "$@"; }
}

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $p"
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "setup: missing packages:$missing (run as root to install)" >&2
        exit 1
    fi
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    retry_once apt-get update -q
    retry_once env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

# Wine reports the Chinese (PRC) ANSI code page only under a zh_CN locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf8$'; then
    if [ "$(id -u)" = 0 ]; then
        sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
        locale-gen >/dev/null
    else
        echo "setup: locale zh_CN.UTF-8 missing (run as root)" >&2
        exit 1
    fi
fi
