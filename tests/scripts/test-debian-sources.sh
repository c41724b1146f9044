#!/bin/sh
# scripts/debian-sources.sh over apt folders written here: each case is a
# set of source files, the release the system runs, the command, and the
# lines it must print (or "FAILS" when it must exit non-zero).
# usage: test-debian-sources.sh SCRIPTS_DIR WORK_DIR
set -eu
script="$1/debian-sources.sh"
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
cases=0

# run_case NAME RELEASE COMMAND EXPECTED: the files are in $work/NAME/etc.
run_case() {
    cases=$((cases + 1))
    printf 'VERSION_CODENAME=%s\n' "$2" >"$work/$1/os-release"
    status=0
    got=$(CLIPDEC_APT_ETC="$work/$1/etc" CLIPDEC_OS_RELEASE="$work/$1/os-release" sh "$script" $3 2>/dev/null) \
        || status=$?
    if [ "$4" = FAILS ]; then
        [ $status != 0 ] && return
        echo "FAIL $1 ($3): exit 0, printed: $got"
    else
        [ $status = 0 ] && [ "$got" = "$4" ] && return
        echo "FAIL $1 ($3): exit $status"
        echo "  expected: $4"
        echo "  got:      $got"
    fi
    failures=$((failures + 1))
}

# new_case NAME: an empty apt folder; files are then written into it.
new_case() {
    mkdir -p "$work/$1/etc/sources.list.d"
    etc="$work/$1/etc"
}

new_case one_line
cat >"$etc/sources.list" <<'LIST'
# a comment line
deb http://archive.example/debian bookworm main contrib
deb [arch=amd64 signed-by=/k.gpg] http://archive.example/debian/ bookworm-updates main non-free
deb http://security.example/debian-security bookworm-security main
deb http://archive.example/debian bookworm-backports main
deb http://archive.example/debian trixie main
deb http://archive.example/debian bookworm contrib
#deb http://commented.example/debian bookworm main
deb-src http://archive.example/debian bookworm main
LIST
run_case one_line bookworm deb-src "deb-src http://archive.example/debian bookworm main
deb-src http://archive.example/debian bookworm-updates main
deb-src http://security.example/debian-security bookworm-security main"
run_case one_line bookworm mirror "http://archive.example/debian"
run_case one_line trixie "deb-src trixie" "deb-src http://archive.example/debian trixie main"

new_case deb822
cat >"$etc/sources.list.d/debian.sources" <<'LIST'
Types: deb
# a comment inside the paragraph
URIs: http://archive.example/debian http://mirror.example/debian
Suites: trixie trixie-updates
Components: main contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://security.example/debian-security
Suites:
 trixie-security
Components: main

Types: deb
URIs: http://disabled.example/debian
Suites: trixie
Components: main
Enabled: no

Types: deb
URIs: http://other.example/apt
Suites: nodistro
Components: main
LIST
echo "deb http://listed.example/debian trixie main" >"$etc/sources.list.d/extra.list"
echo "deb http://ignored.example/debian trixie main" >"$etc/sources.list.d/extra.list.disabled"
run_case deb822 trixie deb-src "deb-src http://listed.example/debian trixie main
deb-src http://archive.example/debian trixie main
deb-src http://archive.example/debian trixie-updates main
deb-src http://mirror.example/debian trixie main
deb-src http://mirror.example/debian trixie-updates main
deb-src http://security.example/debian-security trixie-security main"
run_case deb822 trixie mirror "http://listed.example/debian"

new_case no_main
echo "deb http://archive.example/debian bookworm contrib non-free" >"$etc/sources.list"
run_case no_main bookworm deb-src FAILS
run_case no_main bookworm mirror FAILS

new_case security_only
echo "deb http://security.example/debian-security bookworm-security main" >"$etc/sources.list"
run_case security_only bookworm mirror FAILS
run_case security_only bookworm deb-src "deb-src http://security.example/debian-security bookworm-security main"

new_case nothing
run_case nothing bookworm deb-src FAILS
run_case nothing bookworm unknown-command FAILS

echo "$((cases - failures)) passed, $failures failed"
[ $failures = 0 ]
