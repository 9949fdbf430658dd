#!/usr/bin/env bash
# Checks Nubra as packages, from a build folder (default build/release):
# installs it into a temporary prefix, builds packaging/consumer against it
# with find_package(Nubra) and runs it, runs the installed tools, registers
# the installed EC server components and calls them, runs the installed host's
# demonstration, then makes the Debian packages with CPack and checks what
# each holds. Everything runs with a private registry, settings folder and EC
# store below the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[ -f "$build/CMakeCache.txt" ] || { echo "configure and build $build first"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

echo "== install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== consumer project against the installed package"
cmake -S packaging/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
mkdir "$work/data"
"$work/consumer/nubra-consumer" "$work/data"

echo "== installed tools and component"
"$prefix/bin/nubra-com" version "$prefix/lib/libnubra.so"
export NUBRA_REGISTRY=$work/registry NUBRA_SETTINGS_DIR=$work/settings NUBRA_EC_DATADIR=$work/ec
export XDG_DATA_HOME=$work/xdg
"$prefix/bin/nubra-com" register "$prefix/lib/libnubra.so"
"$prefix/bin/nubra-com" list | grep -q "Nubra.clsECObject" ||
  { echo "the installed library did not register Nubra.clsECObject"; exit 1; }

echo "== default settings files: defaults readable by everyone, secrets owner-only"
for app in nubra nubra-host; do
  for kind in defaults:644 secrets:600; do
    file=$prefix/lib/$app.${kind%%:*}.ini
    mode=$(stat -c %a "$file")
    [ "$mode" = "${kind##*:}" ] || { echo "$file installed with mode $mode, not ${kind##*:}"; exit 1; }
  done
done

echo "== installed EC side: the current component files register and answer"
ec=$prefix/lib/ec/ECCOM
for file in QarnOnTable QarnStatus StdEC; do
  # The current version, as the build's newer files carry it.
  diff <("$prefix/bin/nubra-com" version "$ec/$file.dll") \
       <("$build/bin/nubra-com" version "$build/lib/ec/v2/$file.dll") ||
    { echo "installed $file.dll is not the current version"; exit 1; }
  "$prefix/bin/nubra-com" register "$ec/$file.dll"
done
registered=$("$prefix/bin/nubra-com" list)
for progid in QarnOnTable.OnTable QarnStatus.QarnMessage prjStdEC.ECObject; do
  grep -q "$progid" <<<"$registered" || { echo "the installed EC side did not register $progid"; exit 1; }
done
"$prefix/bin/nubra-com" call QarnStatus.QarnMessage Message s:PKG-BILL-0 i:3 >/dev/null
"$prefix/bin/nubra-com" call prjStdEC.ECObject Message s:PKG-BILL-127 i:1 >/dev/null
held=$("$prefix/bin/nubra-ec" --json)
for bill in PKG-BILL-0 PKG-BILL-127; do
  grep -q "\"$bill\"" <<<"$held" || { echo "the installed EC side did not record bill $bill"; exit 1; }
done
"$prefix/bin/nubra-ec" check

echo "== installed catalogues: the tools and the host find them in share/nubra/translations"
NUBRA_UI_LANGUAGE=zh_TW "$prefix/bin/nubra-ec" | grep -q "^單據狀態 (" ||
  { echo "the installed nubra-ec did not load its zh_TW catalogue"; exit 1; }
NUBRA_UI_LANGUAGE=C "$prefix/bin/nubra-ec" | grep -q "^Bill statuses (" ||
  { echo "the installed nubra-ec is not in English in the C language"; exit 1; }

echo "== installed host: one listing round of the demonstration"
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/nubra-host" --demo --data "$work/host" \
  --registry-dir "$work/host-registry" >"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; echo "the installed host's demonstration failed"; exit 1; }
# Before the round the store held bill statuses only; the round lists products.
"$prefix/bin/nubra-ec" check | grep -E 'sound, [1-9][0-9]* listed products' ||
  { cat "$work/host.log"; echo "the installed host's upload did not reach the EC side"; exit 1; }

echo "== Debian packages"
(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)
# package  files it must hold
expect=(
  "nubra ./usr/lib/libnubra.so ./usr/lib/libnubra_platform.so ./usr/lib/nubra.defaults.ini ./usr/lib/nubra.secrets.ini ./usr/share/nubra/translations/nubra_zh_TW.qm"
  "nubra-tools ./usr/bin/nubra-com ./usr/bin/nubra-store"
  "nubra-ec ./usr/lib/ec/ECCOM/QarnOnTable.dll ./usr/lib/ec/ECCOM/QarnStatus.dll ./usr/lib/ec/ECCOM/StdEC.dll ./usr/bin/nubra-ec ./usr/bin/nubra-comserver"
  "nubra-host ./usr/bin/nubra-host ./usr/lib/nubra-host.defaults.ini ./usr/lib/nubra-host.secrets.ini"
  "nubra-dev ./usr/include/nubra/platform/ado/Recordset.h ./usr/include/nubra/common/ECUse_sql.h ./usr/lib/cmake/Nubra/NubraConfig.cmake"
)
for line in "${expect[@]}"; do
  read -r package files <<<"$line"
  debs=("$work/debs/${package}_"*.deb)
  [ -f "${debs[0]}" ] || { echo "no package $package"; ls "$work/debs"; exit 1; }
  listing=$(dpkg-deb -c "${debs[0]}")
  contents=$(awk '{print $6}' <<<"$listing")
  for f in $files; do
    grep -qx -- "$f" <<<"$contents" || { echo "$package lacks $f"; exit 1; }
  done
  # Test components, test programs, test support and the older EC component
  # files are never packaged.
  if grep -E 'testcom|recorder|testserver|_tests|/testing/|_test\.h|/v1/|/v2/' <<<"$contents"; then
    echo "$package holds test files"
    exit 1
  fi
  # Defaults files readable by every user, secrets files by their owner only.
  if awk '$6 ~ /\.defaults\.ini$/ && $1 != "-rw-r--r--"' <<<"$listing" | grep .; then
    echo "$package holds a defaults file with other permissions than -rw-r--r--"
    exit 1
  fi
  if awk '$6 ~ /\.secrets\.ini$/ && $1 != "-rw-------"' <<<"$listing" | grep .; then
    echo "$package holds a secrets file others may read"
    exit 1
  fi
  echo "$package: $(dpkg-deb -f "${debs[0]}" Version), depends: $(dpkg-deb -f "${debs[0]}" Depends)"
done
echo "package check passed"
