#!/usr/bin/env bash
# Builds this build's packages and checks them as a distribution and a user
# would: the .deb's contents, its relations, the desktop entry and metainfo,
# lintian, and lumaro-cli run from the unpacked .deb by a user who cannot
# write its program directory; then the portable archive, run in place.
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

# gzip: the check needs the contents, not the smallest file.
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/packages/lumaro_*_amd64.deb)
tgz=$(ls "$work"/packages/lumaro-*-linux-x86_64.tar.gz)
echo "built $(basename "$deb") and $(basename "$tgz")"

# --- What the .deb holds --------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"
for path in ./opt/lumaro/lumaro ./opt/lumaro/lumaro-cli ./opt/lumaro/lumaro-jst ./opt/lumaro/lumaro-boardsim \
    ./opt/lumaro/config.json ./opt/lumaro/template.xlsx ./opt/lumaro/data/HV2200.jst ./opt/lumaro/icon/route.png ./opt/lumaro/boards/HV2200.json \
    ./usr/share/applications/org.lumaro.Lumaro.desktop ./usr/share/metainfo/org.lumaro.Lumaro.metainfo.xml \
    ./usr/share/icons/hicolor/256x256/apps/org.lumaro.Lumaro.png \
    ./usr/share/icons/hicolor/scalable/apps/org.lumaro.Lumaro.svg \
    ./usr/share/man/man1/lumaro-cli.1.gz ./usr/share/man/man1/lumaro-jst.1.gz \
    ./usr/share/man/man1/lumaro-boardsim.1.gz ./usr/share/bash-completion/completions/lumaro-cli \
    ./usr/share/doc/lumaro/copyright ./usr/share/doc/lumaro/changelog.gz; do
    grep -q " $path\$" "$work/contents" || fail "the .deb has no $path"
done
for tool in lumaro lumaro-cli lumaro-jst lumaro-boardsim; do
    grep -q " ./usr/bin/$tool -> /opt/lumaro/$tool\$" "$work/contents" || fail "/usr/bin/$tool is not a link to /opt/lumaro"
done
grep -q " ./opt/lumaro/bin/linux/adb -> /usr/bin/adb\$" "$work/contents" || fail "bin/linux/adb is not the system's adb"
grep -q " ./opt/lumaro/bin/linux/openocd -> /usr/bin/openocd\$" "$work/contents" ||
    fail "bin/linux/openocd is not the system's openocd"
! grep -q "bin/linux/board.json" "$work/contents" || fail "the board tools have a simulated board beside them"

field() { dpkg-deb -f "$deb" "$1"; }
field Depends | grep -q "libwxgtk3" || fail "Depends lacks the wx libraries: $(field Depends)"
field Depends | grep -q "libc6" || fail "Depends was not generated: $(field Depends)"
[ "$(field Recommends)" = "adb" ] || fail "Recommends: $(field Recommends)"
[ "$(field Suggests)" = "openocd, device-tree-compiler" ] || fail "Suggests: $(field Suggests)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/org.lumaro.Lumaro.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.lumaro.Lumaro.metainfo.xml"
lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian"; }
! grep -q "^E:" "$work/lintian" || { cat "$work/lintian" >&2; fail "lintian errors"; }
echo "lintian: $(grep -c '^W:' "$work/lintian" || true) warnings, no errors"

# --- lumaro-cli from the unpacked .deb, by a user who cannot write it ------
prog="$root/opt/lumaro"
home="$work/home"
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "setpriv is missing (util-linux)"
    chown 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod -R a-w "$prog"
fi
find "$prog" -printf '%p %s %T@\n' | sort >"$work/before"
out=$(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" "${as_user[@]}" "$prog/lumaro-cli" chips) ||
    fail "lumaro-cli chips from the .deb: $out"
echo "$out" | grep -q "HV2200" || fail "lumaro-cli chips lists no HV2200: $out"
find "$prog" -printf '%p %s %T@\n' | sort >"$work/after"
diff "$work/before" "$work/after" >/dev/null || fail "lumaro-cli wrote into its program directory"
[ -f "$home/config/lumaro/config.json" ] || fail "no settings in XDG_CONFIG_HOME"
[ -d "$home/state/lumaro/Log" ] || fail "no Log folder in XDG_STATE_HOME"
echo "lumaro-cli from the .deb: $(echo "$out" | wc -l) lines, settings in XDG_CONFIG_HOME"

# --- The portable archive, run where it was unpacked ------------------------
tar -xzf "$tgz" -C "$work"
portable="$work/$(basename "$tgz" .tar.gz)"
[ -x "$portable/lumaro" ] || fail "the archive has no lumaro at its top folder"
[ "$(readlink "$portable/bin/linux/adb")" = /usr/bin/adb ] || fail "the archive's bin/linux/adb is not the system's adb"
! tar -tzf "$tgz" | grep -q "usr/share" || fail "the archive holds system files"
out=$(env -i PATH=/usr/bin:/bin HOME="$home" "$portable/lumaro-cli" chips) || fail "lumaro-cli chips from the archive: $out"
echo "$out" | grep -q "HV2200" || fail "the archive's lumaro-cli lists no HV2200: $out"
[ -d "$portable/Log" ] || fail "the portable copy did not keep its log beside itself"
echo "package checks passed"
