#!/usr/bin/env bash
# One task of a Slurm job array rendering a varnu-render project: task K of
# N renders the K-th of N contiguous chunks of the frames into the shared
# output folder. Submit it with as many tasks as chunks, for example
#
#   sbatch --array=1-8 tools/farm/render-array.sbatch shot.json --preroll
#
# Every argument goes to varnu-render, which must be the same build on every
# node (VARNU_RENDER names it; default: varnu-render on PATH). The project's
# paths, the output folder above all, must be on a file system every node
# shares. See docs/farm.md.
#SBATCH --job-name=varnu-render
#SBATCH --cpus-per-task=1
#SBATCH --output=varnu-render-%A_%a.log
set -euo pipefail

if [[ -z ${SLURM_ARRAY_TASK_ID:-} ]]; then
    echo "render-array.sbatch: not a job array task; submit it with sbatch --array=1-N" >&2
    exit 2
fi
# Tasks 1-N, 0-(N-1) or any contiguous range of step 1: K counts from the first.
if [[ ${SLURM_ARRAY_TASK_STEP:-1} != 1 ]]; then
    echo "render-array.sbatch: the array's step must be 1 (got ${SLURM_ARRAY_TASK_STEP})" >&2
    exit 2
fi
chunk=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
exec "${VARNU_RENDER:-varnu-render}" "$@" --chunk "$chunk/$SLURM_ARRAY_TASK_COUNT"
