#!/bin/sh
# package.sh BUILD_DIR
#
# Makes the Debian package of the build, unpacks it into a scratch root,
# checks what it holds and what it depends on, runs the installed program
# from there, and has the desktop entry, the AppStream file and the
# package checked by Debian's tools: their errors fail, their warnings are
# shown. Status 77 when a tool is missing.
set -u
build=$1
for t in cpack dpkg-deb desktop-file-validate appstreamcli lintian; do
    command -v "$t" >/dev/null || { echo "package: $t is not installed; skipped"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lv-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
bad() {
    echo "package: $*"
    failed=1
}

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; echo "package: cpack failed"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
root=$scratch/root
dpkg-deb -x "$deb" "$root" && dpkg-deb -e "$deb" "$root/DEBIAN" || { bad "cannot unpack $deb"; exit 1; }

# What dpkg would run and check: no maintainer scripts, every file's sum.
extra=$(ls "$root/DEBIAN" | grep -vx -e control -e md5sums)
[ -z "$extra" ] || bad "maintainer scripts in the package: $extra"
(cd "$root" && md5sum --quiet -c DEBIAN/md5sums) || bad "files differ from the package's sums"

# Run-time packages only, and rpcbind.
depends=$(dpkg-deb -f "$deb" Depends)
case ", $depends," in *", rpcbind,"*) ;; *) bad "no dependency on rpcbind: $depends" ;; esac
echo "$depends" | grep -q -- '-dev\b' && bad "a build package among the dependencies: $depends"

for f in usr/share/applications/lumenovid.desktop usr/share/applications/lumeno.desktop usr/share/icons/hicolor/scalable/apps/lumenovid.svg \
    usr/share/metainfo/lumenovid.metainfo.xml usr/share/man/man1/lumenovid.1.gz \
    usr/share/doc/lumenovid/copyright usr/share/doc/lumenovid/changelog.gz \
    usr/lib/lumeno/share/lumeno-defaults usr/lib/lumeno/share/X11/app-defaults/LumenoVideo; do
    [ -s "$root/$f" ] || bad "missing: /$f"
done
for p in lumenovid lumeno lumenoaud Zuvazove_voz hyperhelp cellb; do
    [ -x "$root/usr/bin/$p" ] || bad "/usr/bin/$p does not lead to a program in the package"
done

# The installed program, from the scratch root, through its launcher.
version=$("$root/usr/bin/lumenovid" -v 2>&1)
[ "$version" = "Lumeno Video 2.0.1 patch level 22 - built 94/06/17" ] ||
    bad "the installed lumenovid -v says: $version"

for d in lumenovid lumeno; do
    desktop-file-validate "$root/usr/share/applications/$d.desktop" || bad "desktop entry $d refused"
done

appstreamcli validate --no-net "$root/usr/share/metainfo/lumenovid.metainfo.xml" >"$scratch/as.log" 2>&1
cat "$scratch/as.log"
grep -q '^E:' "$scratch/as.log" && bad "AppStream errors"

lintian --no-cfg "$deb" >"$scratch/lintian.log" 2>&1
grep -v 'root privileges' "$scratch/lintian.log"
grep -q '^E:' "$scratch/lintian.log" && bad "lintian errors"

[ "$failed" -eq 0 ] && echo "package: $(basename "$deb") checked"
exit $failed
