#!/bin/sh
# The file dialogs without a desktop: a portal stand-in on a private session bus, then a
# zenity stand-in on PATH with no bus, then neither. $1 is the dialog_host program.
set -eu
host="$1"
here="$(cd "$(dirname "$0")" && pwd)"
py=/usr/bin/python3
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
unset DISPLAY WAYLAND_DISPLAY

if command -v dbus-run-session > /dev/null && "$py" -c 'import dbus, gi' 2> /dev/null; then
  PORTAL_LOG="$tmp/portal.log" PORTAL_READY="$tmp/ready" \
  PORTAL_ANSWERS='file:///tmp/models/M%C3%B6del.brep|cancel|file:///tmp/out|file:///tmp/second.step' \
    dbus-run-session -- sh -c '
      "$0" "$1" & standin=$!
      i=0; while [ ! -e "$PORTAL_READY" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
      status=0; "$2" portal || status=$?
      kill $standin; exit $status' "$py" "$here/portal_standin.py" "$host"
  "$py" - "$tmp/portal.log" << 'CHECK'
import json, sys
requests = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert [r["method"] for r in requests] == ["OpenFile", "OpenFile", "SaveFile", "OpenFile"], requests
first = requests[0]
assert first["parent"] == "" and first["title"] == "", first
filters = first["options"]["filters"]
names = [f[0] for f in filters]
assert names[0] == "All supported" and names[-2:] == ["Zip archive", "All files"], names
every = [p[1] for p in filters[0][1]]
assert every == sorted(set(every)) and "*.zip" in every and "*.brep" in every, every
assert filters[-1][1] == [[0, "*"]], filters[-1]
assert first["options"]["current_filter"][0] == "All supported"
save = requests[2]
assert save["parent"] == "x11:2a00005", save["parent"]
assert save["options"]["current_name"] == "na\ufffdme", save["options"]
assert [f[0] for f in save["options"]["filters"]] == [
    "STL (binary)", "STL (ASCII)", "Gmsh", "glTF (binary)", "glTF (text)", "Wavefront OBJ"]
assert save["options"]["filters"][0][1] == [[0, "*.stl"]]
print("portal: %d requests as expected" % len(requests))
CHECK
else
  echo "dbus-run-session or python3-dbus/python3-gi absent: portal part skipped"
fi

mkdir "$tmp/bin" "$tmp/empty"
cat > "$tmp/bin/zenity" << 'STANDIN'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >> "$ZENITY_LOG"
if [ -e "$ZENITY_LOG.once" ]; then exit 1; fi
: > "$ZENITY_LOG.once"
echo /tmp/z/part
STANDIN
chmod +x "$tmp/bin/zenity"
DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" PATH="$tmp/bin:$PATH" ZENITY_LOG="$tmp/zenity.log" "$host" zenity
grep -qx -- '--save' "$tmp/zenity.log"
grep -qx -- '--filename=part' "$tmp/zenity.log"
grep -qx -- '--file-filter=STL (binary) | \*.stl' "$tmp/zenity.log"
grep -qx -- '--file-filter=All files | \*' "$tmp/zenity.log"
echo "zenity: arguments as expected"

DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus" PATH="$tmp/empty" "$host" none
