#!/usr/bin/env bash
# install_test.sh BUILD CMAKE: installs BUILD, stripped, into a temporary prefix, checks the
# desktop entries with desktop-file-validate, and runs the installed programs the way a user's
# desktop would start them.
set -euo pipefail
build=$1
cmake=${2:-cmake}
# the loader that Quillon started outlives Quillon: it is ended with Quillon's group
source "$(dirname "$0")/../support/temp_session.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
# stripped, as the README installs a build to keep
"$cmake" --install "$build" --strip --prefix "$prefix" >/dev/null

# The layout: Quillon finds the loader as DSP/ beside it.
for f in lib/qd57/Quillon lib/qd57/QD57.uir lib/qd57/EN_US.lwl lib/qd57/BannerNOLOGO787x100.png \
         lib/qd57/quillset.ini "lib/qd57/DSP/Orvane Loader" "lib/qd57/DSP/Orvane Loader.uir" \
         bin/quillon bin/orvane-loader share/icons/hicolor/scalable/apps/qd57.svg \
         share/applications/quillon.desktop share/applications/orvane-loader.desktop; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for f in lib/qd57/Quillon "lib/qd57/DSP/Orvane Loader" bin/quillon bin/orvane-loader; do
  [ -x "$prefix/$f" ] || fail "not executable: $f"
done
# The programs carry neither symbols nor debugging information.
for f in lib/qd57/Quillon "lib/qd57/DSP/Orvane Loader"; do
  sections=$(readelf -S -W "$prefix/$f") || fail "$f: not a program"
  if grep -qE '\.(symtab|debug_info) ' <<<"$sections"; then fail "not stripped: $f"; fi
done
# The installed programs take their shared libraries from the system only.
bash "$(dirname "$0")/library_search_test.sh" "$prefix/lib/qd57/Quillon" \
  "$prefix/lib/qd57/DSP/Orvane Loader" >/dev/null
# The shipped settings hold the port defaults, the language and empty paths.
tr -d '\r' < "$prefix/lib/qd57/quillset.ini" | grep -qx 'Lang = 2052' || fail "quillset.ini: no Lang"
tr -d '\r' < "$prefix/lib/qd57/quillset.ini" | grep -qx 'ComNum = 1' || fail "quillset.ini: no ComNum"
tr -d '\r' < "$prefix/lib/qd57/quillset.ini" | grep -qx 'PacfgFileSavePath = ""' ||
  fail "quillset.ini: no empty save path"
# Each desktop entry starts its program's script in this prefix and names the icon.
for entry in quillon orvane-loader; do
  file=$prefix/share/applications/$entry.desktop
  grep -qx "Exec=\"$prefix/bin/$entry\"" "$file" || fail "$entry.desktop: $(grep Exec "$file")"
  grep -qx 'Icon=qd57' "$file" || fail "$entry.desktop: no icon"
  grep -qx 'Type=Application' "$file" || fail "$entry.desktop: no type"
  # errors and warnings both count; hints do not
  problems=$(desktop-file-validate "$file" 2>&1) && ! grep -q 'warning:' <<<"$problems" ||
    fail "$entry.desktop does not validate: $problems"
done

export QT_QPA_PLATFORM=offscreen HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/xdg
export QD57_DRIVE_C=$tmp/c QD57_DRIVE_D=$tmp/d
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$QD57_DRIVE_C" "$QD57_DRIVE_D"
chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_DATA_HOME QD57_WORKDIR

# The loader by itself, from anywhere: it finds its panel file beside it.
cat > "$tmp/loader.script" <<'SCRIPT'
print 1 title
close 1
SCRIPT
out=$(cd "$tmp" && UI_SCRIPT=$tmp/loader.script timeout 60 "$prefix/bin/orvane-loader") ||
  fail "loader exit code $?: $out"
[ "$out" = "1 title = Orvane Loader - Build ver 2.0.0.1" ] || fail "loader printed: $out"
[ -s "$QD57_DRIVE_D/OrvaneLoader.properties" ] || fail "the loader wrote no properties"
rm "$QD57_DRIVE_D/OrvaneLoader.properties"

# Quillon with the shipped settings (Chinese ticked), then the loader from its menu.
cat > "$tmp/quillon.script" <<'SCRIPT'
print 6 title
print 6 menu 9 checked
print 6 menu 8 checked
menu 6 5
print 6 menu 5 dimmed
menu 6 8
close 6
SCRIPT
cd "$tmp"
# in a session of its own, so that the loader it starts can be ended with it
UI_SCRIPT=$tmp/quillon.script qd57_session timeout 60 "$prefix/bin/quillon" > "$tmp/quillon.out" 2>&1 ||
  fail "Quillon exit code $?: $(cat "$tmp/quillon.out")"
expected='6 title = Quill Build ver 1.0.0.44
6 menu 9 checked = 1
6 menu 8 checked = 0
6 menu 5 dimmed = 1'
[ "$(cat "$tmp/quillon.out")" = "$expected" ] || fail "Quillon printed: $(cat "$tmp/quillon.out")"
# The started loader loaded its panel and opened its properties file (it does so only then).
for _ in $(seq 100); do [ -e "$QD57_DRIVE_D/OrvaneLoader.properties" ] && break; sleep 0.1; done
[ -e "$QD57_DRIVE_D/OrvaneLoader.properties" ] || fail "the loader did not start from Quillon's menu"
# Quillon's settings live in the user's working folder; the language choice reached them.
work=$HOME/.local/share/qd57/quillon
tr -d '\r' < "$work/quillset.ini" | grep -qx 'Lang = 1033' || fail "settings: $(cat "$work/quillset.ini")"
tr -d '\r' < "$prefix/lib/qd57/quillset.ini" | grep -qx 'Lang = 2052' || fail "the installed settings changed"
echo "install test passed"
