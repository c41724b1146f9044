#!/bin/sh
# The Debian archives this machine's apt is configured with, read from
# /etc/apt/sources.list, /etc/apt/sources.list.d/*.list and deb822
# /etc/apt/sources.list.d/*.sources, so that the project names no package
# host of its own.
# usage: debian-sources.sh deb-src [RELEASE]
#          one "deb-src URI SUITE main" line for every configured entry with
#          component main whose suite is RELEASE (default: the running
#          release) or RELEASE-updates or RELEASE-security
#        debian-sources.sh mirror
#          the URI of the entry that serves the running release itself, for
#          debootstrap (an archive that serves one release serves all)
# Set CLIPDEC_APT_ETC to read another apt folder (the tests do).
# Exits non-zero when nothing fits.
set -eu
etc=${CLIPDEC_APT_ETC:-/etc/apt}
os_release=${CLIPDEC_OS_RELEASE:-/etc/os-release}

running_release() {
    sed -n 's/^VERSION_CODENAME=//p' "$os_release" | tr -d '"'
}

# Every enabled entry of type deb or deb-src as "URI SUITE COMPONENT...".
entries() {
    for list in "$etc/sources.list" "$etc"/sources.list.d/*.list; do
        [ -r "$list" ] || continue
        # One-line form: deb [options] URI SUITE COMPONENT...
        awk '
            { sub(/#.*/, "") }
            $1 != "deb" && $1 != "deb-src" { next }
            {
                i = 2
                if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                line = ""
                for (; i <= NF; i++) line = line (line == "" ? "" : " ") $i
                if (split(line, f, " ") >= 3) print line
            }' "$list"
    done
    for list in "$etc"/sources.list.d/*.sources; do
        [ -r "$list" ] || continue
        # deb822 form: paragraphs of Types, URIs, Suites, Components, Enabled.
        awk '
            function flush(   u, s, nu, ns, i, j) {
                if (types ~ /(^| )deb( |$)|(^| )deb-src( |$)/ && enabled !~ /^(no|false|0)$/) {
                    nu = split(uris, u, " "); ns = split(suites, s, " ")
                    for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++)
                        if (components != "") print u[i], s[j], components
                }
                types = uris = suites = components = enabled = ""; key = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ {
                sub(/^[ \t]+/, "")
                if (key == "uris") uris = uris " " $0
                else if (key == "suites") suites = suites " " $0
                else if (key == "components") components = components " " $0
                next
            }
            {
                key = tolower(substr($0, 1, index($0, ":") - 1))
                value = substr($0, index($0, ":") + 1)
                sub(/^[ \t]+/, "", value); sub(/[ \t]+$/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "components") components = value
                else if (key == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$list"
    done
}

# entries_with_main RELEASE: "URI SUITE" of the entries for RELEASE with main.
entries_with_main() {
    entries | awk -v release="$1" '
        {
            suite = $2
            if (suite != release && suite != release "-updates" && suite != release "-security") next
            for (i = 3; i <= NF; i++) if ($i == "main") { sub(/\/+$/, "", $1); print $1, suite; next }
        }' | awk '!seen[$0]++'
}

case "${1:-}" in
deb-src)
    release=${2:-$(running_release)}
    found=$(entries_with_main "$release")
    [ -n "$found" ] || { echo "debian-sources: no Debian archive with main for $release in $etc" >&2; exit 1; }
    echo "$found" | awk '{ print "deb-src", $1, $2, "main" }'
    ;;
mirror)
    release=$(running_release)
    uri=$(entries_with_main "$release" | awk -v release="$release" '$2 == release { print $1; exit }')
    [ -n "$uri" ] || { echo "debian-sources: no Debian archive serving $release in $etc" >&2; exit 1; }
    echo "$uri"
    ;;
*)
    echo "usage: debian-sources.sh deb-src [RELEASE] | mirror" >&2
    exit 2
    ;;
esac
