#!/usr/bin/env bash
# Follows README's "Installing" and "Remote EC server" sections literally, with
# the Debian packages in DEBS (made by cpack; default build/release): installs
# them with README's apt-get line, checks the unit with systemd-analyze,
# makes the site's certificates and sets up the server and a host with
# README's commands, starts the service (systemctl where systemd runs, else
# README's runuser line, which is the unit's ExecStart as the service's user),
# runs the installed host's demonstration against it with the server's
# component folder mounted where EC/DeployDir says, and checks that the
# deployment, an upload and a bill status arrived in the service's registry
# and store (kind 0's upload also proves that both sides read their defaults
# from /etc/nubra: the user name the server accepts is only there); then that
# reinstalling a package keeps a site's change of a conffile and the secrets
# files' owner-only mode. The server and the host each run in a network namespace of their
# own (pkg-ecserver with README's address 10.1.2.3, pkg-clerk), joined by a
# veth pair. At the end everything is undone: the packages purged, the service's
# user removed when this script made it, namespaces and mounts gone.
# Needs root (or sudo); refuses to run when any of the packages is installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/readme-blocks.sh
debs=$(realpath "${1:-build/release}")
packages=(libnubra0 nubra nubra-tools nubra-ec nubra-host)
server_ns=pkg-ecserver
clerk_ns=pkg-clerk
share=/mnt/ecserver-components
unit=/usr/lib/systemd/system/nubra-comserver.service

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    { echo "service-check: needs root (installs packages, makes namespaces)"; exit 1; }
  exec sudo -n "$0" "$debs"
fi
# One run at a time on a machine (they share the packages, the user and the names).
exec 9>/run/lock/nubra-service-check.lock
flock -w 600 9 || { echo "service-check: another run holds /run/lock/nubra-service-check.lock"; exit 1; }
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "service-check: $p is installed already; this check installs and purges the packages"
    exit 1
  fi
done
user_existed=false
getent passwd nubra-comserver >/dev/null && user_existed=true

work=$(mktemp -d)
server_pid=
cleanup() {
  set +e
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -d /run/systemd/system ] && systemctl disable --now nubra-comserver >/dev/null 2>&1
  mountpoint -q "$share" && umount "$share"
  [ -d "$share" ] && rmdir "$share"
  ip netns del "$server_ns" 2>/dev/null
  ip netns del "$clerk_ns" 2>/dev/null
  # The site's files first, so that the purge leaves no folder behind.
  rm -f /etc/nubra/comserver/ca.pem /etc/nubra/comserver/server.pem /etc/nubra/comserver/server.key
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
    "${packages[@]}" >/dev/null 2>&1
  if ! $user_existed && getent passwd nubra-comserver >/dev/null; then
    userdel nubra-comserver
    getent group nubra-comserver >/dev/null && groupdel nubra-comserver
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs README's block beginning with $1 with bash in the folder $2 ($3...: a
# command to run it under, e.g. ip netns exec NS).
run_block() {
  local first=$1 dir=$2
  shift 2
  readme_block "$first" >"$work/block.sh"
  (cd "$dir" && "$@" bash -euo pipefail "$work/block.sh")
}

echo "== install with README's line"
install_line=$(readme_lines "apt-get install ./build/release/libnubra0")
[ -n "$install_line" ] || { echo "README shows no install line with libnubra0"; exit 1; }
# README's line as it stands, from the folder that holds the packages in place of build/release.
mkdir -p "$work/tree/build"
ln -s "$debs" "$work/tree/build/release"
printf 'APT::Get::Assume-Yes "true";\nDPkg::Lock::Timeout "300";\n' >"$work/apt.conf"
(cd "$work/tree" && APT_CONFIG=$work/apt.conf DEBIAN_FRONTEND=noninteractive \
  bash -c "$install_line" >"$work/install.log" 2>&1) ||
  { cat "$work/install.log"; echo "README's install line failed"; exit 1; }
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" | grep -q "ok installed" || { echo "$p is not installed"; exit 1; }
done
[ "$(stat -c %a:%U /etc/nubra/nubra.secrets.ini)" = "600:root" ] ||
  { echo "/etc/nubra/nubra.secrets.ini is not owner-only"; exit 1; }
[ "$(stat -c %a:%U /etc/nubra/comserver/nubra.ini)" = "600:nubra-comserver" ] ||
  { echo "/etc/nubra/comserver/nubra.ini is not the service user's alone"; exit 1; }
[ -f /usr/share/man/man8/nubra-comserver.8.gz ] || { echo "no manual page for nubra-comserver"; exit 1; }

echo "== the unit"
systemd-analyze verify "$unit"
grep -qx 'StandardError=journal' "$unit" || { echo "the unit does not log to the journal"; exit 1; }
registered=$(runuser -u nubra-comserver -- env NUBRA_REGISTRY=/var/lib/nubra-comserver/registry nubra-com list)
for progid in QarnOnTable.OnTable QarnStatus.QarnMessage prjStdEC.ECObject; do
  grep -q "$progid" <<<"$registered" || { echo "the package did not register $progid for the service"; exit 1; }
done

echo "== certificates, server and host set-up as README says"
mkdir -p "$work/site" "$work/clerk"
run_block "openssl req -x509" "$work/site" >"$work/certs.log" 2>&1 ||
  { cat "$work/certs.log"; echo "README's certificate commands failed"; exit 1; }
run_block "install -m 644 ca.pem /etc/nubra/comserver/ca.pem" "$work/site"
cp "$work/site/ca.pem" "$work/site/HOST1.pem" "$work/site/HOST1.key" "$work/clerk/"
mkdir -p "$work/clerk/home"
(export HOME=$work/clerk/home && run_block "mkdir -p ~/.config/nubra" "$work/clerk")

echo "== network namespaces: $server_ns (10.1.2.3) and $clerk_ns"
ip netns add "$server_ns"
ip netns add "$clerk_ns"
ip link add pkg-ecs0 type veth peer name pkg-clk0
ip link set pkg-ecs0 netns "$server_ns"
ip link set pkg-clk0 netns "$clerk_ns"
ip -n "$server_ns" addr add 10.1.2.3/24 dev pkg-ecs0
ip -n "$clerk_ns" addr add 10.1.2.4/24 dev pkg-clk0
for ns in "$server_ns" "$clerk_ns"; do
  ip -n "$ns" link set lo up
done
ip -n "$server_ns" link set pkg-ecs0 up
ip -n "$clerk_ns" link set pkg-clk0 up

echo "== the service"
if [ -d /run/systemd/system ]; then
  echo "(systemd runs here: README's systemctl line, outside the namespaces)"
  run_block "systemctl enable --now nubra-comserver" / >"$work/systemctl.log"
  for _ in $(seq 100); do
    journalctl -u nubra-comserver --no-pager | grep -q "listening on port" && break
    sleep 0.1
  done
  journalctl -u nubra-comserver --no-pager | grep -q "listening on port 7411" ||
    { journalctl -u nubra-comserver --no-pager; echo "the service does not listen"; exit 1; }
  server_address=127.0.0.1
  echo "service-check: with systemd the service is checked on this machine's own address"
else
  echo "(no systemd here: README's runuser line, the unit's ExecStart as its user)"
  # The line README gives must be what the unit runs.
  grep -qx "ExecStart=/usr/bin/nubra-comserver" "$unit" ||
    { echo "the unit's ExecStart is not the program README's runuser line runs"; exit 1; }
  serve=$(readme_block "runuser -u nubra-comserver")
  # exec: the process to stop at the end is runuser, which passes SIGTERM on.
  : >"$work/server.log"
  ip netns exec "$server_ns" bash -c "exec $serve" >>"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on port" "$work/server.log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "listening on port 7411" "$work/server.log" ||
    { cat "$work/server.log"; echo "the service does not listen on port 7411"; exit 1; }
  server_address=10.1.2.3
fi

echo "== the host deploys, lists and pushes a bill status through the service"
mkdir -p "$share"
mount --bind /var/lib/nubra-comserver/components "$share"
[ "$server_address" = 10.1.2.3 ] ||
  sed -i "s/10\.1\.2\.3/$server_address/" "$work/clerk/home/.config/nubra/nubra.ini"
clerk=(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u NUBRA_SETTINGS_DIR
       -u NUBRA_REGISTRY -u NUBRA_EC_DATADIR HOME="$work/clerk/home" QT_QPA_PLATFORM=offscreen)
[ "$server_address" = 10.1.2.3 ] && clerk=(ip netns exec "$clerk_ns" "${clerk[@]}")
if ! timeout 300 "${clerk[@]}" nubra-host --demo --data "$work/clerk/data" \
    >"$work/host.log" 2>&1; then
  cat "$work/host.log"
  [ -f "$work/server.log" ] && { echo "-- server:"; cat "$work/server.log"; }
  echo "the host's demonstration against the service failed"
  exit 1
fi
grep -E '^(ok|FAILED) ' "$work/host.log"

echo "== what arrived on the server"
ls /var/lib/nubra-comserver/components/*.dll >/dev/null 2>&1 ||
  { echo "the deployment check put nothing in the server's component folder"; exit 1; }
runuser -u nubra-comserver -- env NUBRA_REGISTRY=/var/lib/nubra-comserver/registry nubra-com list |
  grep -q "/var/lib/nubra-comserver/components/" ||
  { echo "the service did not register the deployed files"; exit 1; }
held=$(runuser -u nubra-comserver -- nubra-ec --json --data-dir /var/lib/nubra-comserver/ec)
grep -q '"S0001"' <<<"$held" || { echo "no bill status arrived at the service"; echo "$held"; exit 1; }
summary=$(runuser -u nubra-comserver -- nubra-ec check --data-dir /var/lib/nubra-comserver/ec)
grep -E 'sound, [1-9][0-9]* listed products' <<<"$summary" ||
  { echo "no upload arrived at the service: $summary"; exit 1; }
echo "== an upgrade keeps the site's settings and the secrets' modes"
echo "; this site's change" >>/etc/nubra/nubra.defaults.ini
APT_CONFIG=$work/apt.conf DEBIAN_FRONTEND=noninteractive apt-get install --reinstall \
  -o Dpkg::Options::=--force-confold "$debs"/nubra_*.deb >"$work/upgrade.log" 2>&1 ||
  { cat "$work/upgrade.log"; echo "reinstalling nubra failed"; exit 1; }
tail -n 1 /etc/nubra/nubra.defaults.ini | grep -qx "; this site's change" ||
  { echo "the upgrade lost the site's change of /etc/nubra/nubra.defaults.ini"; exit 1; }
[ "$(stat -c %a:%U /etc/nubra/nubra.secrets.ini)" = "600:root" ] ||
  { echo "after the upgrade /etc/nubra/nubra.secrets.ini is not owner-only"; exit 1; }
echo "service check passed"
