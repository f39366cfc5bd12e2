#!/usr/bin/env bash
# Mutation testing of the portable code: see tools/mutants.py for what it changes and how.
exec python3 "$(dirname "$0")/mutants.py" "$@"
