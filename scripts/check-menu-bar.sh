#!/usr/bin/env bash
# Drives the main window's menu bar and shortcuts on a virtual display with xdotool and
# checks that each click or key reached its command. Needs a built ./build/bench/MenuBarCheck.
# Usage: xvfb-run -a -s "-screen 0 1600x1000x24" scripts/check-menu-bar.sh [build-dir]
set -euo pipefail

build="${1:-build}"
tool="$build/bench/MenuBarCheck"
[ -x "$tool" ] || { echo "missing $tool" >&2; exit 2; }

scratch="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT
out="$scratch/out.txt"

HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
    XDG_STATE_HOME="$scratch/state" "$tool" 60 >"$out" 2>"$scratch/err.txt" &
pid=$!

for _ in $(seq 100); do grep -q '^field ' "$out" && break; sleep 0.2; done
grep -q '^field ' "$out" || { echo "window did not show" >&2; cat "$scratch/err.txt" >&2; exit 1; }

read -r _ bx by bw bh < <(grep '^menubar ' "$out")
read -r _ _ vx vy < <(grep '^menu View ' "$out")
read -r _ _ ax ay < <(grep '^menu Advanced ' "$out")
read -r _ fx fy < <(grep '^field ' "$out")

step() { sleep 0.6; }
click() { xdotool mousemove "$1" "$2"; step; xdotool click 1; step; }

# Mouse: View, then its first item (Toggle Left Panel) just below the bar.
click "$vx" "$vy"
click "$((bx + 30))" "$((by + bh + 14))"

# Keyboard in a menu: Advanced, down to the fifth item (Quick Scan), Return.
click "$ax" "$ay"
for _ in 1 2 3 4 5; do xdotool key Down; sleep 0.15; done
xdotool key Return; step

# Shortcuts with the focus on the window: letters, their Ctrl twins, Escape's order
# (learned target, learn mode, search), then a letter typed into the text field.
# With no window manager the X focus must be given to the window by hand.
xdotool windowfocus --sync "$(xdotool search --name 'Tessaro Menu Check' | head -1)"
click "$((bx + bw / 2))" "$((by + 300))"
for key in f ctrl+f s ctrl+s ctrl+comma Escape Escape Escape; do xdotool key "$key"; sleep 0.3; done
click "$fx" "$fy"
xdotool type --delay 100 "fg"; step

kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

expected=(
    "command: setLeftPanelVisible false"
    "command: performQuickScan"
    "command: setOutputMode 2"
    "command: focusSearchField"
    "command: setOutputMode 1"
    "command: showAudioSettings"
    "command: cancelControllerLearn"
    "command: leaveControllerLearnMode"
    "command: clearSearch"
)
actual="$(grep '^command: ' "$out" || true)"
if [ "$actual" == "$(printf '%s\n' "${expected[@]}")" ]; then
    echo "menu bar check passed"
    exit 0
fi
echo "menu bar check failed; expected:" >&2
printf '  %s\n' "${expected[@]}" >&2
echo "got:" >&2
printf '%s\n' "$actual" | sed 's/^/  /' >&2
exit 1
