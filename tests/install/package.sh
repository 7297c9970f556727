# Makes the Debian package with cpack into a scratch directory and checks it:
# the files and where they go (dpkg-deb -c), the control fields and that
# Depends names the package of every library kx and the images link
# (dpkg-deb -I), then installs it with dpkg into a scratch root, uses the kx
# installed there and removes it again, leaving nothing behind.
# Usage: package.sh BINARY_DIR VERSION
set -euo pipefail
bin=$(cd "$1" && pwd)
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.txt" 2>&1 ||
  fail "cpack: $(cat "$scratch/cpack.txt")"
deb=$(ls "$scratch"/package/*.deb)
[ "$(basename "$deb")" = "kx_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "package file name $(basename "$deb")"

# Files: exactly these, the images executable, the manual page compressed as
# Debian keeps them, no test image or test program.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $6 }' | LC_ALL=C sort)
expected="-rw-r--r-- ./usr/lib/kx/kx-fold.so
-rw-r--r-- ./usr/lib/kx/kx-pdf.so
-rw-r--r-- ./usr/share/bash-completion/completions/kx
-rw-r--r-- ./usr/share/kx/stop-en.txt
-rw-r--r-- ./usr/share/man/man1/kx.1.gz
-rwxr-xr-x ./usr/bin/kx
-rwxr-xr-x ./usr/lib/kx/kxbuild
-rwxr-xr-x ./usr/lib/kx/kxdump
-rwxr-xr-x ./usr/lib/kx/kxlook"
expected=$(LC_ALL=C sort <<<"$expected")
[ "$files" = "$expected" ] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kx ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = text ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description | sed -n 2p)" ] || fail "Description has no long text"
depends=$(field Depends)
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
# Every shared library that kx, an image or a plugin links itself (its NEEDED
# entries) comes from a package that Depends names; the libraries those pull
# in come with their own packages' Depends.
for elf in "$bin/kx" "$bin/kxbuild" "$bin/kxlook" "$bin/kxdump" "$bin"/kx-*.so; do
  needed=$(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')
  for lib in $(ldd "$elf" | awk -v needed="$needed" '
      BEGIN { n = split(needed, names, " "); for (i = 1; i <= n; i++) want[names[i]] = 1 }
      $2 == "=>" && $3 ~ /^\// && ($1 in want) { print $3 }'); do
    owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$(readlink -f "$lib")" 2>/dev/null) ||
      fail "no package owns $lib"
    package=${owner%%:*}
    grep -qxF "$package" <<<"$depends_names" || fail "Depends ($depends) lacks $package for $lib"
  done
done

# dpkg -i and -r in a scratch root. The maintainer scripts that CPack adds
# only run ldconfig; they run outside the scratch root against a stand-in.
root=$scratch/root admin=$scratch/admin
mkdir -p "$root" "$admin/updates" "$admin/info" "$scratch/stub"
touch "$admin/status"
printf '#!/bin/sh\nexit 0\n' >"$scratch/stub/ldconfig"
chmod +x "$scratch/stub/ldconfig"
dpkg_root() {
  PATH=$scratch/stub:$PATH dpkg --instdir="$root" --admindir="$admin" --force-not-root \
    --force-script-chrootless --force-depends --log=/dev/null "$@"
}
dpkg_root -i "$deb" >"$scratch/dpkg.txt" 2>&1 || fail "dpkg -i: $(cat "$scratch/dpkg.txt")"
mkdir "$scratch/work"
cd "$scratch/work"
run() { env -i PATH=/usr/bin:/bin "$root/usr/bin/kx" "$@"; }
[ "$(run --version)" = "kx $version" ] || fail "installed kx --version: $(run --version)"
printf 'The cat sat.\fA dog and a cat.' >doc.txt
run build idx doc.txt --stop en >/dev/null || fail "installed kx build"
[ "$(run find idx 'cat dog &')" = "2" ] || fail "installed kx find: $(run find idx 'cat dog &')"
# A PDF, read by the plugin the package carries.
printf 'First page\n.bp\nThe zebra page.\n' | groff -Tpdf 2>/dev/null >doc.pdf
run build pdf doc.pdf >/dev/null || fail "installed kx build of a PDF"
[ "$(run find pdf zebra)" = "2" ] || fail "installed kx find in a PDF: $(run find pdf zebra)"
# Text that is not plain ASCII, folded by the plugin the package carries.
printf 'Cic\xc3\xa9ron' >accents.txt
run build accents accents.txt >/dev/null || fail "installed kx build of accented text"
[ "$(run find accents ciceron)" = "1" ] || fail "installed kx find ciceron: $(run find accents ciceron)"
run check idx >/dev/null || fail "installed kx check"
man --warnings -l "$root/usr/share/man/man1/kx.1.gz" 2>"$scratch/man.txt" | grep -q '^NAME' ||
  fail "the installed manual page does not render"
[ ! -s "$scratch/man.txt" ] || fail "man warns on the installed page: $(cat "$scratch/man.txt")"
dpkg_root -r kx >"$scratch/dpkg.txt" 2>&1 || fail "dpkg -r: $(cat "$scratch/dpkg.txt")"
left=$(cd "$root" && find . -mindepth 1)
[ -z "$left" ] || fail "dpkg -r left: $left"
echo "package $(basename "$deb"): $(wc -l <<<"$files") files; Depends: $depends"
