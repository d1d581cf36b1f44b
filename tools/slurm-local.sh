#!/usr/bin/env bash
# A single-node Slurm cluster on this machine, for trying and testing `scenecast-run --engine slurm`.
#
#   tools/slurm-local.sh start    starts munged, slurmctld and slurmd and waits until the node is idle
#   tools/slurm-local.sh stop     cancels the cluster's jobs and stops the three daemons
#   tools/slurm-local.sh status   says whether the cluster answers, with `sinfo`'s node line
#   tools/slurm-local.sh env      prints the line that points Slurm's commands at this cluster
#
# Runs as root, from Debian's slurm-wlm and munge packages (tools/setup.sh installs them), without systemd:
# the daemons are started directly. Everything the cluster keeps (its slurm.conf, its own munge key and
# socket, the controller's state, logs, pid files and the job completion records) lives in one directory,
# SCENECAST_SLURM_DIR (default /var/lib/scenecast-slurm), so the cluster leaves a machine's own munge and
# Slurm alone. Slurm's commands find the cluster through SLURM_CONF=<dir>/slurm.conf; for the default
# directory, where the machine has no /etc/slurm/slurm.conf of its own, that path is made a link to ours
# while the cluster runs. The controller listens on SCENECAST_SLURM_PORT (default 6817, Slurm's own), the
# node's daemon on the port after it: a second cluster (a test's) needs a directory and ports of its own.
#
# There is no accounting database: finished jobs are written to <dir>/jobcomp.txt, which `sacct -c` reads
# (`sacct -c -j ID -o JobID,JobName,State,ExitCode`). Starting twice and stopping a stopped cluster are fine.
# Every wait is bounded: SCENECAST_SLURM_WAIT seconds (default 60) for the node to become idle.
set -euo pipefail

default_dir=/var/lib/scenecast-slurm
state_dir="$(realpath -m "${SCENECAST_SLURM_DIR:-$default_dir}")"
wait_seconds="${SCENECAST_SLURM_WAIT:-60}"
controller_port="${SCENECAST_SLURM_PORT:-6817}"
conf="$state_dir/slurm.conf"
munge_dir="$state_dir/munge"
munge_socket="$munge_dir/munge.socket"
system_conf=/etc/slurm/slurm.conf
node_name="$(hostname -s)"

say() { echo "slurm-local: $*"; }
fail() {
  echo "slurm-local: $*" >&2
  exit 1
}

slurm_cmd() { SLURM_CONF="$conf" timeout 20 "$@"; }

# The pid in a pid file when that process is alive and runs the named program.
running_pid() {
  local pid_file="$1" program="$2" pid
  [ -r "$pid_file" ] || return 1
  pid="$(cat "$pid_file" 2>/dev/null)"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ] || return 1
  echo "$pid"
}

need_tools() {
  local missing=()
  for tool in munged mungekey slurmctld slurmd sinfo sbatch squeue scontrol scancel sacct; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] ||
    fail "not installed: ${missing[*]} (bash tools/setup.sh installs slurm-wlm and munge)"
  [ "$(id -u)" -eq 0 ] || fail "must run as root: it starts munged, slurmctld and slurmd"
  id munge >/dev/null 2>&1 || fail "no user 'munge' (the munge package creates it)"
  [[ "$controller_port" =~ ^[0-9]+$ ]] && [ "$controller_port" -ge 1024 ] && [ "$controller_port" -le 65000 ] ||
    fail "SCENECAST_SLURM_PORT must be a port number from 1024 to 65000, not '$controller_port'"
  # A Unix socket's path holds at most 107 bytes.
  [ ${#munge_socket} -le 100 ] || fail "SCENECAST_SLURM_DIR is too long for a socket path: $state_dir"
}

# The node's memory in MiB: the machine's, or the container's limit where that is lower.
node_memory_mib() {
  local total limit
  total=$(($(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024))
  limit="$(cat /sys/fs/cgroup/memory.max 2>/dev/null || echo max)"
  if [[ "$limit" =~ ^[0-9]+$ ]] && [ $((limit / 1048576)) -lt "$total" ]; then
    total=$((limit / 1048576))
  fi
  echo "$total"
}

write_conf() {
  local cpus memory
  cpus="$(nproc)"
  memory="$(node_memory_mib)"
  cat >"$conf.new" <<EOF
# Written by tools/slurm-local.sh: a single-node cluster for trying scenecast-run's Slurm engine.
ClusterName=scenecast
SlurmctldHost=$node_name(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$((controller_port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_socket
StateSaveLocation=$state_dir/ctld
SlurmdSpoolDir=$state_dir/spool
SlurmctldPidFile=$state_dir/run/slurmctld.pid
SlurmdPidFile=$state_dir/run/slurmd.pid
SlurmctldLogFile=$state_dir/log/slurmctld.log
SlurmdLogFile=$state_dir/log/slurmd.log
# No cgroups in a container: processes are tracked by parent id and jobs are not bound to cores.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$state_dir/jobcomp.txt
MpiDefault=none
SwitchType=switch/none
# Jobs share the node by cores; memory is not a consumable, so a job needs no --mem to start.
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
# Jobs start as soon as they are submitted or their dependency is met, not at the next scheduling pass.
SchedulerParameters=sched_min_interval=0,batch_sched_delay=0
# A restarted node returns to service as soon as it registers.
ReturnToService=2
SlurmdTimeout=60
MinJobAge=600
NodeName=$node_name NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=local Nodes=$node_name Default=YES MaxTime=INFINITE State=UP
EOF
  mv "$conf.new" "$conf"
}

start_munge() {
  if running_pid "$munge_dir/munged.pid" munged >/dev/null; then return; fi
  install -d -m 0755 -o munge -g munge "$munge_dir"
  if [ ! -s "$munge_dir/munge.key" ]; then
    mungekey --create --keyfile="$munge_dir/munge.key"
  fi
  chown munge:munge "$munge_dir/munge.key"
  chmod 0600 "$munge_dir/munge.key"
  rm -f "$munge_socket" "$munge_socket.lock"
  runuser -u munge -- munged --socket="$munge_socket" --key-file="$munge_dir/munge.key" \
    --pid-file="$munge_dir/munged.pid" --log-file="$munge_dir/munged.log" \
    --seed-file="$munge_dir/munged.seed" ||
    fail "munged did not start; see $munge_dir/munged.log"
}

start_daemon() {
  local program="$1"
  shift
  if running_pid "$state_dir/run/$program.pid" "$program" >/dev/null; then return; fi
  SLURM_CONF="$conf" "$program" "$@" ||
    fail "$program did not start; see $state_dir/log/$program.log"
}

# sinfo's state of our node: idle, mixed, allocated, down, drained, ... (a '*' is a node not responding).
node_state() { slurm_cmd sinfo -h -N -n "$node_name" -o %T 2>/dev/null | head -n 1; }

wait_until_idle() {
  local deadline=$((SECONDS + wait_seconds)) state=""
  while [ $SECONDS -lt $deadline ]; do
    state="$(node_state || true)"
    case "$state" in
    idle | mixed | allocated) return 0 ;;
    down | drained | draining | drain) slurm_cmd scontrol update nodename="$node_name" state=resume \
      >/dev/null 2>&1 || true ;;
    esac
    sleep 0.5
  done
  fail "node $node_name is not idle after ${wait_seconds}s (state '${state:-no answer}');" \
    "see $state_dir/log/slurmctld.log and $state_dir/log/slurmd.log"
}

link_system_conf() {
  [ "$state_dir" = "$default_dir" ] || return 0
  if [ ! -e "$system_conf" ] && [ ! -L "$system_conf" ]; then
    mkdir -p "$(dirname "$system_conf")"
    ln -s "$conf" "$system_conf"
  fi
}

unlink_system_conf() {
  if [ -L "$system_conf" ] && [ "$(readlink "$system_conf")" = "$conf" ]; then rm -f "$system_conf"; fi
}

start() {
  need_tools
  install -d -m 0755 "$state_dir" "$state_dir/ctld" "$state_dir/spool" "$state_dir/log" "$state_dir/run"
  if ! running_pid "$state_dir/run/slurmctld.pid" slurmctld >/dev/null; then write_conf; fi
  start_munge
  # -i: a state file left by an earlier run that no longer reads is dropped rather than fatal.
  start_daemon slurmctld -i
  start_daemon slurmd -N "$node_name"
  wait_until_idle
  link_system_conf
  say "node $node_name is $(node_state) with $(nproc) CPUs; Slurm's commands need: export SLURM_CONF=$conf"
}

# Sends TERM to the daemons of the pid files given as FILE:PROGRAM, waits up to ten seconds for them to
# end, then kills those left.
stop_daemons() {
  local pids=() entry pid
  for entry in "$@"; do
    pid="$(running_pid "${entry%%:*}" "${entry##*:}")" || continue
    kill -TERM "$pid" 2>/dev/null || true
    pids+=("$pid")
  done
  for _ in $(seq 1 100); do
    local left=()
    for pid in "${pids[@]}"; do [ ! -d "/proc/$pid" ] || left+=("$pid"); done
    [ ${#left[@]} -gt 0 ] || return 0
    sleep 0.1
  done
  kill -KILL "${left[@]}" 2>/dev/null || true
}

stop() {
  if running_pid "$state_dir/run/slurmctld.pid" slurmctld >/dev/null; then
    slurm_cmd scancel --full --user=root >/dev/null 2>&1 || true
    local jobs
    jobs="$(slurm_cmd squeue -h -o %A 2>/dev/null || true)"
    [ -z "$jobs" ] || slurm_cmd scancel --full $jobs >/dev/null 2>&1 || true
  fi
  stop_daemons "$state_dir/run/slurmd.pid:slurmd" "$state_dir/run/slurmctld.pid:slurmctld"
  stop_daemons "$munge_dir/munged.pid:munged"
  unlink_system_conf
  say "stopped"
}

status() {
  local state
  state="$(node_state || true)"
  if [ -z "$state" ]; then
    say "not running (no answer from slurmctld with SLURM_CONF=$conf)"
    return 1
  fi
  say "node $node_name is $state; export SLURM_CONF=$conf"
}

case "${1:-}" in
start) start ;;
stop) stop ;;
status) status ;;
env) echo "export SLURM_CONF=$conf" ;;
*)
  echo "usage: tools/slurm-local.sh start|stop|status|env" >&2
  exit 2
  ;;
esac
