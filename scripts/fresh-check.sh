#!/bin/sh
# Tries the README's two commands as a new user would: in a fresh minimal
# Debian system of the given release, made with debootstrap under build/,
# on a clean clone of a committed ref, as root inside the chroot.
# usage: fresh-check.sh [--tests-only] [--then COMMAND] RELEASE [REF]
#   RELEASE       bookworm or trixie
#   REF           the commit to clone (default: CLIPDEC_FRESH_REF, else main)
#   --tests-only  run only the test command, not the main job
#   --then CMD    run CMD in the clone after the test command (a benchmark on
#                 that release's Wine, say); its outcome is printed as well
# debootstrap takes the Debian archive that this machine's apt names
# (scripts/debian-sources.sh). Its result is kept as
# build/fresh-base-RELEASE.tar and reused; everything else (packages,
# build, Wine prefix) is made anew each time.
# Prints each command's outcome and exits non-zero when either failed.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
# The Debian archive this machine's own apt is configured with.
mirror=$(sh "$here/scripts/debian-sources.sh" mirror)

tests_only=0
then_command=""
while :; do
    case "${1:-}" in
    --tests-only) tests_only=1; shift ;;
    --then) then_command=${2:?--then needs a command}; shift 2 ;;
    *) break ;;
    esac
done
release=${1:?usage: fresh-check.sh [--tests-only] [--then COMMAND] RELEASE [REF]}
ref=${2:-${CLIPDEC_FRESH_REF:-main}}
case "$release" in
bookworm | trixie) ;;
*) echo "fresh-check: unknown release $release (bookworm or trixie)" >&2; exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "fresh-check: run as root (debootstrap, chroot, mount)" >&2; exit 2; }
commit=$(git -C "$here" rev-parse --verify "$ref^{commit}")

base="$here/build/fresh-base-$release.tar"
root="$here/build/fresh-$release"

# retry_once COMMAND...: a download that fails is tried a second time.
retry_once() {
    "$@" || { echo "fresh-check: '$*' failed; trying once more" >&2; sleep 5; "$@"; }
}

# Mount points at or below the chroot, deepest first.
mounts_below_root() {
    awk -v root="$root" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

# Ends what still runs inside the chroot (the Wine server, Xvfb), undoes every
# mount below it and removes it; refuses to remove anything while a mount is
# left, so that rm never reaches through one.
cleanup() {
    [ -d "$root" ] || return 0
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -KILL "${proc#/proc/}" 2>/dev/null
    done
    for point in $(mounts_below_root); do
        umount "$point" 2>/dev/null || umount -l "$point"
    done
    if [ -n "$(mounts_below_root)" ]; then
        echo "fresh-check: still mounted below $root; left in place:" >&2
        mounts_below_root >&2
        return 1
    fi
    rm -rf --one-file-system "$root"
}

# The base system in $root: from the cache, or made and then cached.
make_base() {
    mkdir -p "$root"
    if [ -s "$base" ]; then
        tar -C "$root" -xf "$base"
        return
    fi
    echo "fresh-check: debootstrap $release"
    log="$here/build/fresh-debootstrap-$release.log"
    if ! debootstrap --variant=minbase "$release" "$root" "$mirror" >"$log" 2>&1; then
        echo "fresh-check: debootstrap failed; trying once more" >&2
        cleanup
        mkdir -p "$root"
        debootstrap --variant=minbase "$release" "$root" "$mirror" >"$log" 2>&1 \
            || { tail -20 "$log" >&2; return 1; }
    fi
    tar -C "$root" -cf "$base.part" .
    mv "$base.part" "$base"
}

# in_chroot COMMAND: a root login shell's plain environment, in the clone.
in_chroot() {
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        sh -c "cd /root/clipdec && $1"
}

if ! command -v debootstrap >/dev/null; then
    retry_once apt-get update -q
    retry_once env DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap
fi
mkdir -p "$here/build"
cleanup
trap 'status=$?; cleanup || status=1; exit $status' EXIT
trap 'exit 130' INT TERM HUP
make_base
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages installed in the chroot start no services.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"

git clone -q --no-checkout "$here" "$root/root/clipdec"
git -C "$root/root/clipdec" checkout -q --detach "$commit"
echo "fresh-check: $release, $ref ($commit)"

outcome=""
failed=0
run_step() {
    start=$(date +%s)
    status=0
    in_chroot "$1" || status=$?
    seconds=$(($(date +%s) - start))
    if [ $status = 0 ]; then
        outcome="$outcome
fresh-check $release: '$1' passed in ${seconds} s"
    else
        failed=1
        outcome="$outcome
fresh-check $release: '$1' FAILED (exit $status) after ${seconds} s"
    fi
}
[ $tests_only = 1 ] || run_step "sh scripts/run.sh"
run_step "sh scripts/test.sh"
[ -z "$then_command" ] || run_step "$then_command"
echo "$outcome"
exit $failed
