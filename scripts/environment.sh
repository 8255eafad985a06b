# Sourced by the scripts. Debian's toolchain and Python only: a pyenv or
# virtualenv on PATH must not leak into a build or a test. The job count
# for builds and tests is JOBS (default: the cores).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset PKG_CONFIG_PATH PYTHONHOME PYTHONPATH
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "$(basename "$0"): JOBS must be a whole number from 1 to 9999, not '$jobs'" >&2
  exit 2
fi
