#!/bin/sh
# Starts the installed Quillon. It keeps quillset.ini in its working directory and starts the
# loader as DSP/Orvane Loader from there, so each user works in a folder of their own
# ($QD57_WORKDIR, default ~/.local/share/qd57/quillon) that links to the installed files and
# holds a copy of the shipped settings.
set -e
app=$(cd "$(dirname "$(readlink -f "$0")")/../lib/qd57" && pwd)
work=${QD57_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/qd57/quillon}
mkdir -p "$work"
for f in Quillon QD57.uir EN_US.lwl BannerNOLOGO787x100.png DSP; do
  ln -sfn "$app/$f" "$work/$f"
done
[ -e "$work/quillset.ini" ] || cp "$app/quillset.ini" "$work/quillset.ini"
cd "$work"
exec ./Quillon
