#!/bin/sh
# Builds riff/ and decoders/ natively with ASan and UBSan against the
# system's libavcodec-dev, with the decoders' tests over them, and runs the
# tests on the fixtures of make-own-fixtures.sh.
# usage: run.sh BUILD_DIR FIXTURE_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run.sh BUILD_DIR FIXTURE_DIR}
fixtures=${2:?usage: run.sh BUILD_DIR FIXTURE_DIR}
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j 4 >/dev/null
export CLIPDEC_FIXTURES="$fixtures"
"$build/own_key_native_tests"
"$build/own_decoder_native_tests"
