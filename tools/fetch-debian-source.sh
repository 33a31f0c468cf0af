#!/usr/bin/env bash
# Fetches and unpacks Debian's own source package of a library, for the
# builds that need it compiled for another system (the Windows programs'
# SDL2 and zlib):
#
#   tools/fetch-debian-source.sh PACKAGE[=VERSION] FOLDER
#
# The machine's apt configuration is left as it is: apt-get runs with a
# sources list of its own in FOLDER, naming deb-src for the same archives
# (and the same signing keys) as the machine's deb lines, and with state
# and cache folders of its own there. apt checks the signatures of the
# archive's index and the sums of the source files as always. Needs no
# root; dpkg-source (dpkg-dev) unpacks. Does nothing when FOLDER already
# holds the unpacked source.
set -euo pipefail
request=$1
package=${request%%=*}
folder=$(mkdir -p "$2" && cd "$2" && pwd)

if compgen -G "$folder/$package-[0-9]*/" >/dev/null; then
  exit 0
fi

apt_dir="$folder/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
: > "$apt_dir/sources.list"

# deb lines of the one-line format become deb-src lines.
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >> "$apt_dir/sources.list"
done
# deb822 stanzas whose Types name deb are copied with Types: deb-src.
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
    "$sources" > "$apt_dir/sources.list.d/$(basename "$sources")"
done

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Debug::NoLocking=1"
)
echo "Fetching Debian's source of $package into $folder"
apt-get -q "${apt_options[@]}" update
(cd "$folder" && apt-get -q "${apt_options[@]}" source "$request")
