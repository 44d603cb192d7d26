#!/usr/bin/env bash
# Sets up everything, builds Velmora and starts it in ./run with a simulated
# IC-7300 on a pseudo-terminal, ready to connect.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

"$here/scripts/setup.sh" --linux
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=OFF -DVELMORA_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

mkdir -p run
cd run
if [ -x ../build/release/velmora-radiosim ]; then
  ../build/release/velmora-radiosim --model IC-7300 --link "$PWD/ic7300" &
  sim=$!
  trap 'kill $sim 2>/dev/null || true' EXIT
  for _ in $(seq 1 50); do [ -e "$PWD/ic7300" ] && break; sleep 0.1; done
  # Point the stored serial port at the simulator (Velmora reads its
  # configuration from memories.db only).
  sqlite3 memories.db "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO settings (key, value) VALUES ('port_name', '$PWD/ic7300')
    ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
fi
../build/release/velmora "$@"
