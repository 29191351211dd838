#!/usr/bin/env bash
# The Debian package that CPack makes of this build: its files, its control
# fields, lintian's verdict, and an install and removal with dpkg into a
# scratch root (the machine's own package database is never touched).
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d /tmp/kxdebXXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >cpack.log 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
package=$work/out/kelpix_${version}_${arch}.deb
[ -f "$package" ] || { echo "no package $package"; ls "$work/out"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected_files="./usr/bin/kelpix
./usr/lib/systemd/system/kelpix-follow@.service
./usr/share/doc/kelpix/README.md
./usr/share/doc/kelpix/changelog.gz
./usr/share/doc/kelpix/copyright
./usr/share/doc/kelpix/examples/activity.log
./usr/share/doc/kelpix/examples/kelpix.cfg
./usr/share/man/man1/kelpix.1.gz"
files=$(dpkg-deb --fsys-tarfile "$package" | tar -t | grep -v '/$' | LC_ALL=C sort)
[ "$files" = "$expected_files" ] || fail "files: $(diff <(echo "$expected_files") <(echo "$files"))"
owners=$(dpkg-deb --fsys-tarfile "$package" | tar -tv | awk '{print $2}' | sort -u)
[ "$owners" = "root/root" ] || fail "owners: $owners"

field() { dpkg-deb -f "$package" "$1"; }
[ "$(field Package)" = kelpix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Description)" == "picks message posts out of an activity log"$'\n '* ]] ||
  fail "Description: $(field Description)"

# Dependencies are derived from the binary (shlibdeps), and this machine
# satisfies every one of them, so dpkg -i here would install it.
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ",$depends" == *", $library "* || ",$depends" == *",$library "* ]] || fail "Depends lacks $library: $depends"
done
IFS=',' read -ra clauses <<<"$depends"
for clause in "${clauses[@]}"; do
  if [[ "$clause" =~ ^\ *([^ ]+)\ \((\>=|=|\<=|\>\>|\<\<)\ ([^\)]+)\) ]]; then
    name=${BASH_REMATCH[1]} relation=${BASH_REMATCH[2]} wanted=${BASH_REMATCH[3]}
    have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null || true)
    case $relation in '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;; esac
    [ -n "$have" ] && dpkg --compare-versions "$have" "$op" "$wanted" ||
      fail "${name} ${have:-(not installed)} does not satisfy $clause"
  fi
done

if command -v lintian >/dev/null; then
  # Errors fail the package; warnings are shown.
  report=$(lintian --allow-root "$package" 2>&1 || true)
  [ -n "$report" ] && echo "$report"
  if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
fi

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_here() { dpkg --root="$root" --log=/dev/null --force-depends "$@"; }
dpkg_here -i "$package" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
[ -x "$root/usr/bin/kelpix" ] || fail "dpkg -i put no /usr/bin/kelpix"
[ "$("$root/usr/bin/kelpix" --version)" = "kelpix $version" ] || fail "the installed program's --version"
dpkg_here -r kelpix >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
[ ! -e "$root/usr" ] || fail "dpkg -r left: $(cd "$root" && find usr)"

[ "$failures" -eq 0 ] || exit 1
echo "package ok: $package"
