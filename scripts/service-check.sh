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
# from /etc/nubra: the user name the server accepts is only there); then starts
# the storefront beside the service as README says (its unit's ExecStart as the
# service's user, with the state and settings folders read-only as the unit has
# them) and checks that it shows the uploaded products and their pictures on
# 127.0.0.1 only, and, after README's change of its listening address, to the
# shop owner at the host's Storefront/Address; then that reinstalling a package
# keeps a site's change of a conffile and the secrets files' owner-only mode.
# The server and the host each run in a network namespace of their own
# (<prefix>-ecserver with README's address 10.1.2.3, <prefix>-clerk; the prefix is
# NUBRA_NETNS_PREFIX, default pkg), joined by a veth pair. At the end everything
# is undone: the packages purged, the service's user removed when this script
# made it, namespaces and mounts gone.
# Needs root (or sudo); refuses to run when any of the packages is installed already.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/readme-blocks.sh
debs=$(realpath "${1:-build/release}")
packages=(libnubra0 nubra nubra-tools nubra-ec nubra-host)
ns_prefix=${NUBRA_NETNS_PREFIX:-pkg}
server_ns=$ns_prefix-ecserver
clerk_ns=$ns_prefix-clerk
share=/mnt/ecserver-components
unit=/usr/lib/systemd/system/nubra-comserver.service
shop_unit=/usr/lib/systemd/system/nubra-storefront.service
environment_file=/usr/lib/nubra-comserver/environment

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    { echo "service-check: needs root (installs packages, makes namespaces)"; exit 1; }
  exec sudo -n NUBRA_NETNS_PREFIX="$ns_prefix" "$0" "$debs"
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
shop_pid=
cleanup() {
  set +e
  [ -n "$shop_pid" ] && kill "$shop_pid" 2>/dev/null && wait "$shop_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -d /run/systemd/system ] && systemctl disable --now nubra-storefront nubra-comserver >/dev/null 2>&1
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

# Waits (10 s at most) until the log $1 has a line matching $2, or the process $3 has ended.
wait_for_line() {
  for _ in $(seq 100); do
    grep -q "$2" "$1" && return
    kill -0 "$3" 2>/dev/null || return
    sleep 0.1
  done
}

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
[ -f /usr/share/man/man1/nubra-storefront.1.gz ] || { echo "no manual page for nubra-storefront"; exit 1; }

echo "== the units"
for u in "$unit" "$shop_unit"; do
  systemd-analyze verify "$u"
  grep -qx 'StandardError=journal' "$u" || { echo "$u does not log to the journal"; exit 1; }
  grep -qx 'ProtectSystem=strict' "$u" || { echo "$u is not read-only to its service"; exit 1; }
  # Installed, not enabled: the site starts them (README).
  [ ! -e "/etc/systemd/system/multi-user.target.wants/$(basename "$u")" ] ||
    { echo "the package enabled $(basename "$u")"; exit 1; }
done
# The storefront runs as the component server does: its user, its environment,
# its program without options.
for line in User=nubra-comserver EnvironmentFile=$environment_file ExecStart=/usr/bin/nubra-storefront; do
  grep -qx "$line" "$shop_unit" || { echo "the storefront's unit lacks $line"; exit 1; }
done
if grep -q '^ReadWritePaths=' "$shop_unit"; then
  echo "the storefront's unit lets it write"
  exit 1
fi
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
ip link add "$ns_prefix-ecs0" type veth peer name "$ns_prefix-clk0"
ip link set "$ns_prefix-ecs0" netns "$server_ns"
ip link set "$ns_prefix-clk0" netns "$clerk_ns"
ip -n "$server_ns" addr add 10.1.2.3/24 dev "$ns_prefix-ecs0"
ip -n "$clerk_ns" addr add 10.1.2.4/24 dev "$ns_prefix-clk0"
for ns in "$server_ns" "$clerk_ns"; do
  ip -n "$ns" link set lo up
done
ip -n "$server_ns" link set "$ns_prefix-ecs0" up
ip -n "$clerk_ns" link set "$ns_prefix-clk0" up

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
  serve=$(readme_block "runuser -u nubra-comserver -- env \$(grep -v '^#' $environment_file) nubra-comserver")
  # exec: the process to stop at the end is runuser, which passes SIGTERM on.
  : >"$work/server.log"
  ip netns exec "$server_ns" bash -c "exec $serve" >>"$work/server.log" 2>&1 &
  server_pid=$!
  wait_for_line "$work/server.log" "listening on port" "$server_pid"
  grep -q "listening on port 7411" "$work/server.log" ||
    { cat "$work/server.log"; echo "the service does not listen on port 7411"; exit 1; }
  server_address=10.1.2.3
fi

echo "== the host deploys, lists and pushes a bill status through the service"
mkdir -p "$share"
mount --bind /var/lib/nubra-comserver/components "$share"
[ "$server_address" = 10.1.2.3 ] ||
  sed -i "s/10\.1\.2\.3/$server_address/" "$work/clerk/home/.config/nubra/nubra.ini" \
    "$work/clerk/home/.config/nubra/nubra-host.ini"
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
echo "== the storefront beside the service, as README starts it"
runuser -u nubra-comserver -- nubra-ec --json --data-dir /var/lib/nubra-comserver/ec >"$work/held.json"
shop_line=$(readme_block "runuser -u nubra-comserver -- env \$(grep -v '^#' $environment_file) nubra-storefront")
# Where no systemd runs: README's line (the unit's ExecStart as its user) in the
# server's namespace, with the service's state and settings read-only to it as
# the unit's ProtectSystem=strict has them. Sets shop_pid and shop_address.
start_shop() {
  : >"$work/shop.log"
  ip netns exec "$server_ns" unshare --mount --propagation private bash -c \
    "set -e; for d in /var/lib/nubra-comserver /etc/nubra; do mount --bind -o ro \$d \$d; done
     exec $shop_line" >>"$work/shop.log" 2>&1 &
  shop_pid=$!
  wait_for_line "$work/shop.log" "^nubra-storefront: http://" "$shop_pid"
  shop_address=$(sed -n 's|^nubra-storefront: \(http://.*\)$|\1|p' "$work/shop.log")
  [ -n "$shop_address" ] || { cat "$work/shop.log"; echo "the storefront does not listen"; exit 1; }
}
stop_shop() {
  kill "$shop_pid"
  wait "$shop_pid" || true
  shop_pid=
}
# Under systemd: the addresses the storefront printed in the journal, one per start.
journal_addresses() {
  journalctl -u nubra-storefront --no-pager -o cat | sed -n 's|^nubra-storefront: \(http://.*\)$|\1|p'
}
# Waits (10 s at most) for the storefront's start number $1 in the journal; sets shop_address.
wait_for_journal_start() {
  for _ in $(seq 100); do
    [ "$(journal_addresses | wc -l)" -ge "$1" ] && break
    sleep 0.1
  done
  shop_address=$(journal_addresses | sed -n "${1}p")
}
# Runs storefront-check.py against address $1 from namespace $2 (none with systemd).
check_shop() {
  local run=()
  [ "$server_address" = 10.1.2.3 ] && run=(ip netns exec "$2")
  "${run[@]}" python3 scripts/storefront-check.py "$1" "$work/held.json" 0 ||
    { cat "$work/shop.log" 2>/dev/null; echo "the storefront at $1 does not show the upload"; exit 1; }
}
if [ -d /run/systemd/system ]; then
  shop_starts=$(journal_addresses | wc -l)
  run_block "systemctl enable --now nubra-storefront" / >"$work/systemctl-shop.log"
  wait_for_journal_start $((shop_starts + 1))
else
  grep -qx "ExecStart=/usr/bin/nubra-storefront" "$shop_unit" ||
    { echo "the storefront's ExecStart is not the program README's runuser line runs"; exit 1; }
  start_shop
fi
[ "$shop_address" = http://127.0.0.1:8470/ ] ||
  { echo "the storefront listens at '$shop_address', not at 127.0.0.1 port 8470 by default"; exit 1; }
check_shop "$shop_address" "$server_ns"
if [ "$server_address" = 10.1.2.3 ]; then
  # Its default address is this machine's only: the host's namespace finds nothing there.
  if ip netns exec "$clerk_ns" timeout 5 bash -c 'exec 3<>/dev/tcp/10.1.2.3/8470' 2>/dev/null; then
    echo "the storefront is reachable from other machines by default"
    exit 1
  fi
fi

echo "== the shop owner opens the storefront at the host's Storefront/Address"
# README's block: the change of the conffile, then the restart.
listen_block=$(readme_block "sed -i '/^\[Storefront\]/")
owner_address=$(sed -n 's/^Address=//p' "$work/clerk/home/.config/nubra/nubra-host.ini")
[ -n "$owner_address" ] || { echo "README's host settings name no Storefront/Address"; exit 1; }
if [ -d /run/systemd/system ]; then
  bash -euo pipefail -c "${listen_block//10.1.2.3/$server_address}" >>"$work/systemctl-shop.log"
  wait_for_journal_start $((shop_starts + 2))
else
  bash -euo pipefail -c "$(head -n 1 <<<"$listen_block")"
  stop_shop
  start_shop
fi
grep -q "^Listen=$server_address\$" /etc/nubra/nubra.defaults.ini ||
  { echo "README's line did not change Storefront/Listen"; exit 1; }
[ "$shop_address" = "$owner_address" ] ||
  { echo "after README's change the storefront listens at $shop_address, not $owner_address"; exit 1; }
check_shop "$owner_address" "$clerk_ns"
[ -d /run/systemd/system ] || stop_shop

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
