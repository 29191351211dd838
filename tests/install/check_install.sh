#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the program, its manual page and the
# examples land where they belong, and the installed program runs the
# installed example.
set -euo pipefail
build=$1 version=$2
prefix=$(mktemp -d /tmp/kxinstXXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected="bin/kelpix
lib/systemd/system/kelpix-follow@.service
share/doc/kelpix/README.md
share/doc/kelpix/copyright
share/doc/kelpix/examples/activity.log
share/doc/kelpix/examples/kelpix.cfg
share/man/man1/kelpix.1"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "installed files differ:"; diff <(echo "$expected") <(echo "$installed"); exit 1
fi
[ -x "$prefix/bin/kelpix" ] || { echo "bin/kelpix is not executable"; exit 1; }

shown=$("$prefix/bin/kelpix" --version)
[ "$shown" = "kelpix $version" ] || { echo "--version shows: $shown"; exit 1; }

# The installed example, run where it was copied to, finds its posts.
work=$prefix/run
mkdir "$work"
cp "$prefix/share/doc/kelpix/examples/"* "$work/"
(cd "$work" && "$prefix/bin/kelpix" kelpix.cfg >report.txt)
grep -q "found message post # 9" "$work/report.txt" || { echo "the example found no posts"; exit 1; }
[ -s "$work/posts.txt" ] || { echo "the example wrote no posts"; exit 1; }
echo "install layout ok"
