#!/usr/bin/env bash
# The demo: builds what is missing, then runs the tour script examples/demo.kcs in the
# command-line host (kchost), which loads the plug-in and calls its members the way a host
# program does, in a fresh temporary folder with HOME pointing inside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh debug
exec build/bin/kchost examples/demo.kcs "$@"
