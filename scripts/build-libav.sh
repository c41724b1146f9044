#!/bin/sh
# Cross-builds FFmpeg's libavcodec, libswscale and libavutil for
# i686-w64-mingw32 as static libraries, from Debian's own ffmpeg source
# package for the running release, with only the video decoders that AVI
# files use, assembly on (nasm), zlib from Debian's mingw package, Windows
# threads and the LGPL alone. The module links them in (CMake target
# clipdec_libav, cmake/libav.cmake).
# usage: build-libav.sh [BUILD_DIR]        (default: the project's build/)
# Result: BUILD_DIR/libav/prefix/{include,lib}, with source.txt naming what
# it was built from. The build is kept while the source version and the
# configure options stay the same: a second run with nothing changed only
# refreshes the package lists (and keeps the build if they cannot be had).
#
# CLIPDEC_LIBAV_SOURCE=DIR builds the FFmpeg source tree in DIR instead
# (another version, or one with changes of your own; its make runs every
# time, so edits are rebuilt). CLIPDEC_LIBAV_JOBS sets make's jobs (nproc).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$here/build}" && cd "${1:-$here/build}" && pwd)
work="$build/libav"
prefix="$work/prefix"
jobs=${CLIPDEC_LIBAV_JOBS:-$(nproc)}
cross=i686-w64-mingw32

# The decoders of the video formats AVI files hold, the parsers that split
# their bitstreams, and DivX's packed-frame filter.
decoders="mjpeg mpeg4 msmpeg4v1 msmpeg4v2 msmpeg4v3 h264 h263 h263i h263p dvvideo
huffyuv ffvhuff ffv1 utvideo magicyuv lagarith zmbv zlib mszh cscd fraps png tscc
tscc2 vmnc vp3 vp8 indeo3 indeo4 indeo5 cfhd wmv1 wmv2 mpeg1video mpeg2video
rawvideo cinepak msvideo1 msrle"
parsers="h264 mpeg4video mpegvideo mjpeg"
filters="mpeg4_unpack_bframes"

options="--enable-cross-compile --cross-prefix=$cross- --cc=$cross-gcc-posix
--arch=x86 --target-os=mingw32 --enable-static --disable-shared
--disable-autodetect --disable-everything --disable-programs --disable-doc
--disable-network --disable-debug --disable-avformat --disable-avfilter
--disable-avdevice --disable-swresample --disable-postproc
--enable-avcodec --enable-avutil --enable-swscale --enable-x86asm
--enable-w32threads --disable-pthreads --enable-zlib"
for d in $decoders; do options="$options --enable-decoder=$d"; done
for p in $parsers; do options="$options --enable-parser=$p"; done
for f in $filters; do options="$options --enable-bsf=$f"; done
options=$(echo $options)

# apt over a sources list and lists folder of the build's own: nothing of
# the system's apt setup changes.
apt_dir="$work/apt"
own_apt() {
    "$@" -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=- \
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root
}

# debian_source: fetches Debian's ffmpeg source package (the version of the
# installed native libavcodec-dev where the lists have it, else the newest)
# and sets tree, source_id and extra_version.
debian_source() {
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    sh "$here/scripts/debian-sources.sh" deb-src >"$apt_dir/sources.list.new"
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    if ! own_apt apt-get update -qq >"$work/apt-update.log" 2>&1; then
        if grep -qs "^Debian's" "$prefix/source.txt"; then
            echo "build-libav: package lists not refreshed (see $work/apt-update.log); keeping $(cat "$prefix/source.txt")" >&2
            exit 0
        fi
        cat "$work/apt-update.log" >&2
        exit 1
    fi
    versions=$(own_apt apt-cache showsrc --only-source ffmpeg | sed -n 's/^Version: //p')
    [ -n "$versions" ] || { echo "build-libav: no ffmpeg source package in $apt_dir/sources.list" >&2; exit 1; }
    native=$(dpkg-query -W -f='${source:Version}' libavcodec-dev 2>/dev/null || true)
    if [ -n "$native" ] && echo "$versions" | grep -qxF "$native"; then
        version=$native
    else
        version=$(echo "$versions" | head -1)
        for v in $versions; do
            dpkg --compare-versions "$v" gt "$version" && version=$v
        done
    fi
    plain=${version#*:}
    source_id="Debian's ffmpeg source package $version"
    extra_version=${plain#*-}
    tree="$work/ffmpeg-$plain"
    if [ ! -f "$tree/configure" ]; then
        # The tree of a version no longer wanted goes.
        rm -rf "$work/download" "$work"/ffmpeg-*
        mkdir -p "$work/download"
        (cd "$work/download" && own_apt apt-get source -qq --download-only "ffmpeg=$version") \
            || { echo "build-libav: download of ffmpeg $version failed" >&2; exit 1; }
        # apt checked the files against the signed lists; dpkg-source unpacks
        # them and applies Debian's patches.
        dpkg-source --no-check -x "$work/download/ffmpeg_$plain.dsc" "$tree.part" >/dev/null
        mv "$tree.part" "$tree"
        # dpkg-source leaves a copy of the upstream tarball beside the tree.
        rm -rf "$work/download" "$work"/ffmpeg_*.orig.tar.*
        echo "build-libav: fetched and unpacked ffmpeg $version in $(($(date +%s) - start)) s"
    fi
}

mkdir -p "$work"
# One build at a time in a build folder.
exec 9>"$work/lock"
flock 9
start=$(date +%s)
if [ -n "${CLIPDEC_LIBAV_SOURCE:-}" ]; then
    tree=$(cd "$CLIPDEC_LIBAV_SOURCE" && pwd)
    [ -x "$tree/configure" ] || { echo "build-libav: no FFmpeg configure in $tree" >&2; exit 1; }
    source_id="the FFmpeg source tree $tree"
else
    debian_source
    # av_version_info() then says Debian's version, as the native build does.
    options="$options --extra-version=$extra_version"
fi

key=$(printf '%s\n' "$source_id" "$options" "$($cross-gcc-posix -dumpfullversion)" "$(nasm -v)" \
    | md5sum | cut -c1-32)
if [ -z "${CLIPDEC_LIBAV_SOURCE:-}" ] && [ "$(cat "$prefix/key" 2>/dev/null)" = "$key" ]; then
    exit 0
fi

objects="$work/objects"
if [ "$(cat "$objects/key" 2>/dev/null)" != "$key" ]; then
    echo "build-libav: configuring $source_id"
    rm -rf "$objects"
    mkdir -p "$objects"
    # shellcheck disable=SC2086
    (cd "$objects" && "$tree/configure" --prefix=/ $options >configure.log 2>&1) || {
        tail -30 "$objects/configure.log" >&2
        [ -f "$objects/ffbuild/config.log" ] && tail -30 "$objects/ffbuild/config.log" >&2
        exit 1
    }
    echo "$key" >"$objects/key"
fi
make -C "$objects" -j "$jobs" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
# A tree whose make changed nothing keeps the installed libraries as they
# are, so nothing links again.
if [ "$(cat "$prefix/key" 2>/dev/null)" = "$key" ] && [ -z "$(find "$objects" -name '*.a' -newer "$prefix/key")" ]; then
    exit 0
fi
rm -rf "$prefix.part"
make -C "$objects" install DESTDIR="$prefix.part" >>"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
echo "$source_id" >"$prefix.part/source.txt"
echo "$key" >"$prefix.part/key"
rm -rf "$prefix"
mv "$prefix.part" "$prefix"
echo "build-libav: $source_id built with $jobs jobs in $(($(date +%s) - start)) s"
