#!/usr/bin/env bash
# Checks Nubra as packages, from a build folder (default build/release):
# installs it into a temporary prefix, builds packaging/consumer against it
# with find_package(Nubra) and runs it, runs the installed tools, registers
# the installed EC server components and calls them, runs the installed host's
# demonstration and the installed storefront on what it uploaded, then makes
# the Debian packages with CPack and checks what each holds, runs lintian on
# them, resolves README's install lines against them, and has
# scripts/service-check.sh follow README's install and remote-server sections
# with them. Everything before that runs with a private
# registry, settings folder and EC store below the temporary folder.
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
"$prefix/bin/nubra-com" version "$prefix/lib/libnubra.so.0"
export NUBRA_REGISTRY=$work/registry NUBRA_SETTINGS_DIR=$work/settings NUBRA_EC_DATADIR=$work/ec
export XDG_DATA_HOME=$work/xdg
"$prefix/bin/nubra-com" register "$prefix/lib/libnubra.so.0"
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
# The demonstration keeps the EC side's store in its data folder (<data>/ec); the round
# lists products there.
"$prefix/bin/nubra-ec" check --data-dir "$work/host/ec" | grep -E 'sound, [1-9][0-9]* listed products' ||
  { cat "$work/host.log"; echo "the installed host's upload did not reach the EC side"; exit 1; }

echo "== installed storefront: the host's upload in its pages and pictures"
"$prefix/bin/nubra-ec" --json --data-dir "$work/host/ec" >"$work/held.json"
"$prefix/bin/nubra-storefront" --data-dir "$work/host/ec" --port 0 >"$work/shop.log" 2>&1 &
shop_pid=$!
trap 'kill "$shop_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q "^nubra-storefront: http://" "$work/shop.log" && break
  sleep 0.1
done
shop_address=$(sed -n 's|^nubra-storefront: \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' "$work/shop.log")
[ -n "$shop_address" ] ||
  { cat "$work/shop.log"; echo "the installed storefront does not listen on 127.0.0.1"; exit 1; }
python3 scripts/storefront-check.py "$shop_address" "$work/held.json" 0
kill "$shop_pid"
wait "$shop_pid" || { cat "$work/shop.log"; echo "the installed storefront did not stop cleanly"; exit 1; }

echo "== Debian packages"
(cd "$build" && cpack -G DEB -B "$work/debs" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
mkdir "$work/control"
# package  files it must hold
expect=(
  "libnubra0 ./usr/lib/libnubra.so.0 ./usr/lib/libnubra_platform.so.0 ./usr/share/doc/libnubra0/copyright"
  "nubra ./etc/nubra/nubra.defaults.ini ./etc/nubra/nubra.secrets.ini ./usr/share/doc/nubra/changelog.Debian.gz ./usr/share/nubra/translations/nubra_zh_TW.qm"
  "nubra-tools ./usr/bin/nubra-com ./usr/bin/nubra-store ./usr/share/man/man1/nubra-com.1.gz ./usr/share/man/man1/nubra-store.1.gz"
  "nubra-ec ./usr/lib/ec/ECCOM/QarnOnTable.dll ./usr/lib/ec/ECCOM/QarnStatus.dll ./usr/lib/ec/ECCOM/StdEC.dll ./usr/bin/nubra-ec ./usr/bin/nubra-comserver ./usr/lib/systemd/system/nubra-comserver.service ./usr/lib/nubra-comserver/environment ./etc/nubra/comserver/nubra-comserver.ini ./usr/share/man/man8/nubra-comserver.8.gz ./usr/bin/nubra-storefront ./usr/lib/systemd/system/nubra-storefront.service ./usr/share/man/man1/nubra-storefront.1.gz"
  "nubra-host ./usr/bin/nubra-host ./etc/nubra/nubra-host.defaults.ini ./etc/nubra/nubra-host.secrets.ini ./usr/share/applications/nubra-host.desktop ./usr/share/icons/hicolor/scalable/apps/nubra-host.svg ./usr/share/man/man1/nubra-host.1.gz"
  "nubra-dev ./usr/include/nubra/platform/ado/Recordset.h ./usr/include/nubra/common/ECUse_sql.h ./usr/lib/cmake/Nubra/NubraConfig.cmake ./usr/lib/libnubra.so"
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
  # Every file in /etc is a conffile; a secrets file gets mode 600 through a
  # stat override its preinst adds (the package holds it with mode 644).
  control=$work/control/$package
  dpkg-deb -e "${debs[0]}" "$control"
  while read -r f; do
    grep -qx -- "$f" "$control/conffiles" 2>/dev/null || { echo "$package: $f is no conffile"; exit 1; }
    case $f in
      *.secrets.ini)
        if ! grep -q "$f" "$control/preinst" 2>/dev/null ||
           ! grep -q "dpkg-statoverride --add root root 0600" "$control/preinst"; then
          echo "$package: $f is not made owner-only by its preinst"
          exit 1
        fi ;;
    esac
  done < <(grep '^\./etc/.*[^/]$' <<<"$contents" | cut -c2-)
  echo "$package: $(dpkg-deb -f "${debs[0]}" Version), depends: $(dpkg-deb -f "${debs[0]}" Depends)"
done
# The storefront's HTTP library is one of Debian's shared libraries: nubra-ec depends on the
# package holding the file the program loads (found by dpkg-shlibdeps).
httplib_file=$(ldd "$build/bin/nubra-storefront" | awk '$1 ~ /^libcpp-httplib/ { print $3 }')
httplib=$(dpkg-query -S "$(readlink -f "$httplib_file")" | cut -d: -f1)
dpkg-deb -f "$work/debs/"nubra-ec_*.deb Depends | tr ',' '\n' | grep -q "^ *$httplib " ||
  { echo "nubra-ec does not depend on $httplib, which nubra-storefront loads"; exit 1; }

echo "== lintian: no error, no warning"
lintian --fail-on error,warning "$work/debs/"*.deb ||
  { echo "lintian reports errors or warnings on the packages"; exit 1; }

echo "== README's apt-get install lines resolve against the built packages"
source scripts/readme-blocks.sh
mapfile -t installs < <(readme_lines "apt-get install ./build/release/")
((${#installs[@]})) || { echo "README shows no apt-get install line"; exit 1; }
for command in "${installs[@]}"; do
  echo "$command"
  # shellcheck disable=SC2086
  set -- ${command//.\/build\/release\//$work/debs/}
  shift 2
  apt-get install --simulate "$@" >"$work/simulate.log" 2>&1 ||
    { cat "$work/simulate.log"; echo "README's install line does not resolve: $command"; exit 1; }
done

echo "== README's install and remote-server sections, followed on this machine"
scripts/service-check.sh "$work/debs"
echo "package check passed"
