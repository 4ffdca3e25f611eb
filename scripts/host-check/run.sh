#!/usr/bin/env bash
# The connector in a real host: Ardour 7's headless Lua session (Debian's ardour package),
# a probe after the plug-in and a peer in the application's place. On demand, not in CI.
# Usage: scripts/host-check/run.sh [BUILD_DIR] [--attacks SONG.mid]
#   The starts on a beat and a bar, a seek, a stack set swapped in at the next bar line and
#   a 4-bar loop that ends on a note of length 0, played for 50 loops (LONG_LOOPS=n for
#   another count, 0 for none), then two-bar sets swapped in 42 times in three meters
#   through a tempo change, and one refused (METER_SWAPS=n a run, 0 for none), 20 times
#   each in 5/4 and 7/8 (ODD_METER_SWAPS=n a run), then sets of two bars and three whose
#   notes cross bar lines, 20 times each with launch mask 15, 7 and 0 (LENGTH_SWAPS=n):
#   some half an hour.
#   --attacks: instead, the plug-in's file of a song (made by bench/WriteOutputs plugin) is
#   played once from a beat; the take must hold every attack of the song.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../../build
song=
while [ $# -gt 0 ]; do
    case $1 in
        --attacks) song=$(realpath "$2"); shift 2 ;;
        *) build=$1; shift ;;
    esac
done
bundle=$(find "$build/plugin" -name TessaroConnectorPlugin.vst3 -type d | head -1)
[ -n "$bundle" ] || { echo "no TessaroConnectorPlugin.vst3 under $build/plugin: build it first" >&2; exit 2; }
command -v ardour7-lua > /dev/null || { echo "ardour7-lua not found: apt-get install ardour" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2> /dev/null || true' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
export XDG_DATA_HOME=$work/home/.local/share XDG_STATE_HOME=$work/home/.local/state TMPDIR=$work/tmp
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_RUNTIME_DIR/Tessaro" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/Tessaro"
# Its own times: a module no older than the scan cache counts as not scanned.
cp -rp "$bundle" "$HOME/.vst3/"
cp "$here/probe.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
python3 "$here/make_file.py" "$XDG_RUNTIME_DIR/Tessaro/check.mid"
[ -x "$build/bench/WriteOutputs" ] || { echo "no $build/bench/WriteOutputs: build it first" >&2; exit 2; }
# The files as the application hands them to the plug-in: a song's, and two stack sets'.
files=$XDG_RUNTIME_DIR/Tessaro
mkdir -p "$work/cells"
python3 "$here/make_file.py" loop "$work/cells/loop.mid"
python3 "$here/make_file.py" cells "$work/cells"
python3 "$here/make_file.py" meters "$files"
python3 "$here/make_file.py" lengths "$files"
"$build/bench/WriteOutputs" plugin "$work/cells/loop.mid" "$files/loop-plugin.mid" > /dev/null
for set in a b; do
    "$build/bench/WriteOutputs" stackexport 120 "$files/set-$set.mid" "$work/cells/$set-drums.mid" "$work/cells/$set-bass.mid" \
        "$work/cells/$set-harmony.mid" "$work/cells/$set-melody.mid" --to-plugin > /dev/null
done
attacks_file=$XDG_RUNTIME_DIR/Tessaro/attacks.mid
if [ -n "$song" ]; then
    "$build/bench/WriteOutputs" plugin "$song" "$attacks_file" > /dev/null
    export ATTACK_BARS=$(/usr/bin/python3 -c 'import mido, sys; m = mido.MidiFile(sys.argv[1]); print(-(-max(sum(e.time for e in t) for t in m.tracks) // (4 * m.ticks_per_beat)))' "$attacks_file")
fi

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export TESSARO_TEST_IPC_PORT=$port
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q "$HOME/.vst3/TessaroConnectorPlugin.vst3"

python3 "$here/peer.py" "$work" "$port" "$XDG_RUNTIME_DIR/Tessaro/check.mid" "$attacks_file" "${ATTACK_BARS:-0}" &
CHECK_DIR=$work ardour7-lua "$here/session.lua" > "$work/ardour.log" 2>&1 || { tail -20 "$work/ardour.log"; exit 1; }
wait
echo "work folder: $work"
if [ -n "$song" ]; then
    /usr/bin/python3 "$here/analyse.py" "$work" "$song"
else
    /usr/bin/python3 "$here/analyse.py" "$work" --files "$files"
fi
