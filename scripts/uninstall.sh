#!/usr/bin/env bash
# Removes what scripts/main.sh installed for this user: the VeltLimiter and VeltMeter bundles in
# ~/.vst3 and ~/.lv2. A folder of those names that does not hold the plug-in's library is left
# alone. What the user made or set is kept, and named at the end.
set -euo pipefail

removed=0
for plugin in VeltLimiter VeltMeter; do
  for bundle in "$HOME/.vst3/$plugin.vst3" "$HOME/.lv2/$plugin.lv2"; do
    [ -e "$bundle" ] || continue
    case $bundle in
      *.vst3) library="$bundle/Contents/x86_64-linux/$plugin.so" ;;
      *.lv2) library="$bundle/lib$plugin.so" ;;
    esac
    if [ -d "$bundle" ] && [ ! -L "$bundle" ] && [ -f "$library" ]; then
      rm -rf "$bundle"
      echo "removed $bundle"
      removed=$((removed + 1))
    else
      echo "left $bundle: it does not hold $(basename "$library")" >&2
    fi
  done
done
[ "$removed" -gt 0 ] || echo "no Velt Audio plug-in was installed in ~/.vst3 or ~/.lv2"

config=${XDG_CONFIG_HOME:-$HOME/.config}
echo
echo "Kept, for you to remove by hand if you wish:"
echo "  $config/Velt Audio   your presets, the editors' window scale and language, the plug-ins' logs"
echo "  the source folder, with its build/ folder and any demo/ folder that velt-render wrote"
echo "  the Debian packages that scripts/install-deps.sh installed (other software may use them)"
