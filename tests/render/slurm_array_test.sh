#!/usr/bin/env bash
# A one-node Slurm cluster from Debian's packages (munge, slurmctld, slurmd),
# configured in a temporary folder, runs tools/farm/render-array.sbatch as a
# 4-task job array over 24 frames of a stateful example with --preroll; the
# frames must be byte for byte those of a one-process render.
#   slurm_array_test.sh VARNU_RENDER SBATCH_SCRIPT
# Exits 77 (skipped, saying why) where the cluster cannot start.
set -euo pipefail
render=$1
array_script=$2

skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}
[[ $(id -u) -eq 0 ]] || skip "a Slurm cluster needs root here (slurmd runs jobs as their users)"
for program in munged mungekey slurmctld slurmd sbatch sinfo; do
    command -v "$program" >/dev/null || skip "$program is not installed (scripts/setup installs slurm-wlm and munge)"
done

work=$(mktemp -d /tmp/varnu-slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop() {
    # Only the daemons this test started, by their ids.
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap stop EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/out"
chmod 700 "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key" >/dev/null 2>&1 || skip "mungekey cannot make a key"
munged --key-file="$work/munge/munge.key" --socket="$work/munge/socket" --pid-file="$work/munge/pid" \
    --log-file="$work/munge/log" --seed-file="$work/munge/seed" --foreground --force >/dev/null 2>&1 &
pids+=($!)

node=varnu1
cpus=$(nproc)
((cpus > 4)) && cpus=4
cat > "$work/slurm.conf" <<CONF
ClusterName=varnu-test
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
NodeName=$node NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
for i in $(seq 50); do [[ -S $work/munge/socket ]] && break; sleep 0.1; done
[[ -S $work/munge/socket ]] || skip "munged did not start: $(cat "$work/munge/log" 2>/dev/null | tail -3)"
slurmctld -D -i >/dev/null 2>&1 &
pids+=($!)
slurmd -D -N "$node" >/dev/null 2>&1 &
pids+=($!)
up=
for i in $(seq 150); do
    if [[ $(sinfo -h -n "$node" -o %t 2>/dev/null) == idle ]]; then up=1; break; fi
    sleep 0.2
done
[[ -n $up ]] || skip "the Slurm cluster did not come up: $(tail -3 "$work/slurmctld.log" "$work/slurmd.log" 2>/dev/null)"

frames=(--example 3 --frames 0-23 --card 96x64 --preroll)
"$render" "${frames[@]}" --output "$work/one" >/dev/null 2>&1
cd "$work/out"
if ! VARNU_RENDER=$render sbatch --wait --quiet --array=1-4 "$array_script" "${frames[@]}" --output "$work/farm"; then
    echo "FAILED: the job array did not finish cleanly" >&2
    tail -n 5 "$work/out"/*.log >&2 || true
    exit 1
fi
status=0
for frame in "$work/one"/frame_*.png; do
    if ! cmp -s "$frame" "$work/farm/$(basename "$frame")"; then
        echo "FAILED: $(basename "$frame") differs from the one-process render" >&2
        status=1
    fi
done
count=$(ls "$work/farm"/frame_*.png | wc -l)
[[ $count -eq 24 ]] || { echo "FAILED: $count frames instead of 24" >&2; status=1; }
tasks=$(ls "$work/out"/varnu-render-*.log | wc -l)
[[ $tasks -eq 4 ]] || { echo "FAILED: $tasks task logs instead of 4" >&2; status=1; }
((status == 0)) && echo "4 array tasks rendered 24 frames identical to one process"
exit $status
