#!/usr/bin/env bash
# scripts/install-plugins.sh and scripts/uninstall.sh for a user of their own (a HOME made here):
# the four bundles go in and come out again, what the user made stays, and a folder of a bundle's
# name that is not the plug-in is left alone.
# usage: install-and-uninstall.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_folder=$1 build=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config
fail() { echo "FAILED: $*" >&2; exit 1; }

bundles=("$home/.vst3/VeltLimiter.vst3" "$home/.lv2/VeltLimiter.lv2" "$home/.vst3/VeltMeter.vst3" "$home/.lv2/VeltMeter.lv2")

bash "$source_folder/scripts/install-plugins.sh" "$build" > "$home/install.txt"
for bundle in "${bundles[@]}"; do
  [ -d "$bundle" ] || fail "install-plugins.sh did not install $bundle"
done

presets="$home/.config/Velt Audio/VeltLimiter/Presets"
mkdir -p "$presets"
echo '<preset/>' > "$presets/Mine.xml"

output=$(bash "$source_folder/scripts/uninstall.sh")
echo "$output"
for bundle in "${bundles[@]}"; do
  [ ! -e "$bundle" ] || fail "uninstall.sh left $bundle"
  grep -qxF "removed $bundle" <<<"$output" || fail "uninstall.sh did not say it removed $bundle"
done
[ -f "$presets/Mine.xml" ] || fail "uninstall.sh removed the user's preset"
grep -qF "$home/.config/Velt Audio" <<<"$output" || fail "uninstall.sh did not name the folder it keeps"
[ -d "$home/.vst3" ] && [ -d "$home/.lv2" ] || fail "uninstall.sh removed the plug-in folders themselves"

# Nothing left to remove: it says so and succeeds.
output=$(bash "$source_folder/scripts/uninstall.sh")
grep -qF "no Velt Audio plug-in was installed" <<<"$output" || fail "a second run did not say there was nothing to remove"

# A folder of the bundle's name without the plug-in's library, and a link, are not the plug-in's.
mkdir -p "$home/.vst3/VeltLimiter.vst3" "$home/elsewhere/VeltMeter.lv2"
touch "$home/.vst3/VeltLimiter.vst3/keep" "$home/elsewhere/VeltMeter.lv2/libVeltMeter.so"
ln -s "$home/elsewhere/VeltMeter.lv2" "$home/.lv2/VeltMeter.lv2"
bash "$source_folder/scripts/uninstall.sh" > /dev/null 2>&1 || fail "uninstall.sh failed on folders it leaves"
[ -f "$home/.vst3/VeltLimiter.vst3/keep" ] || fail "uninstall.sh removed a folder that was not the plug-in"
[ -f "$home/elsewhere/VeltMeter.lv2/libVeltMeter.so" ] && [ -L "$home/.lv2/VeltMeter.lv2" ] || fail "uninstall.sh followed a link"
echo "install and uninstall: passed"
