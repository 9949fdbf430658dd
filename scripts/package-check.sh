#!/usr/bin/env bash
# Checks the library as a package, from a build folder (default build/release):
# installs it into a temporary prefix, builds packaging/consumer against it
# with find_package(Nubra) and runs it, runs the installed tools, then makes
# the Debian packages with CPack and checks what each holds.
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
export NUBRA_REGISTRY=$work/registry
"$prefix/bin/nubra-com" register "$prefix/lib/libnubra.so"
"$prefix/bin/nubra-com" list | grep -q "Nubra.clsECObject" ||
  { echo "the installed library did not register Nubra.clsECObject"; exit 1; }

echo "== Debian packages"
(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)
# package  files it must hold
expect=(
  "nubra ./usr/lib/libnubra.so ./usr/lib/libnubra_platform.so"
  "nubra-tools ./usr/bin/nubra-com ./usr/bin/nubra-store"
  "nubra-dev ./usr/include/nubra/platform/ado/Recordset.h ./usr/include/nubra/common/ECUse_sql.h ./usr/lib/cmake/Nubra/NubraConfig.cmake"
)
for line in "${expect[@]}"; do
  read -r package files <<<"$line"
  debs=("$work/debs/${package}_"*.deb)
  [ -f "${debs[0]}" ] || { echo "no package $package"; ls "$work/debs"; exit 1; }
  contents=$(dpkg-deb -c "${debs[0]}" | awk '{print $6}')
  for f in $files; do
    grep -qx -- "$f" <<<"$contents" || { echo "$package lacks $f"; exit 1; }
  done
  # Test components, test programs and test support are never packaged.
  if grep -E 'testcom|recorder|testserver|_tests|/testing/|_test\.h' <<<"$contents"; then
    echo "$package holds test files"
    exit 1
  fi
  echo "$package: $(dpkg-deb -f "${debs[0]}" Version), depends: $(dpkg-deb -f "${debs[0]}" Depends)"
done
echo "package check passed"
