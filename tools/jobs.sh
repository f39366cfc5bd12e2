# Sourced by the scripts that build or run tests in parallel: sets "jobs" from QUILLON_JOBS, or
# to one per core when it is not set.
# shellcheck shell=bash
jobs=${QUILLON_JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "QUILLON_JOBS must be a whole number of jobs from 1, not '$jobs'" >&2
    exit 2
fi
