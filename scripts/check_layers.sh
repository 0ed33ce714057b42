#!/usr/bin/env bash
# Fails when a source of the program includes a floor above its own, or when the core or the
# platform's interfaces include an adapter; names each such file and line. The floors, top to
# bottom: startup, app, service, recording, and the platform's interfaces (the headers at the top
# of platform/). The adapters (platform/linux, platform/curl) see the platform alone. The build
# enforces the same through each target's include root; this says it on the text, "../" included.
set -euo pipefail
cd "$(dirname "$0")/.."

src=native/src
interfaces='platform/[^/]+'

# The includes a source in this folder of src/ may make, as one extended regex over the path.
allowed_includes() {
  case "$1" in
    startup/*) echo "^((startup|app|service|recording)/.+|$interfaces|build_config\\.hpp)\$" ;;
    app/*) echo "^((app|service|recording)/.+|$interfaces|build_config\\.hpp)\$" ;;
    service/*) echo "^((service|recording)/.+|$interfaces)\$" ;;
    recording/*) echo "^(recording/.+|$interfaces)\$" ;;
    platform/linux/*) echo "^(platform/(linux|curl)/.+|$interfaces|linux_build_config\\.hpp)\$" ;;
    platform/windows/*) echo "^(platform/windows/.+|$interfaces)\$" ;;
    platform/curl/*) echo "^(platform/curl/.+|$interfaces)\$" ;;
    platform/*/*) echo "^$interfaces\$" ;; # the adapters of another OS: the platform's interfaces
    platform/*) echo "^$interfaces\$" ;;
    *) echo "" ;;
  esac
}

# An include of the program's own: a path under one of its folders, one of its generated
# headers, or any path that climbs out of a folder.
own_include='^((startup|app|service|recording|platform)/|(linux_)?build_config\.hpp$|.*\.\.)'

mapfile -t sources < <(git ls-files --cached --others --exclude-standard "$src/*.cpp" "$src/*.hpp")
offences=0
for file in "${sources[@]}"; do
  [ -f "$file" ] || continue
  folder=${file#"$src"/}
  allowed=$(allowed_includes "$folder")
  while IFS=: read -r line path; do
    [[ $path =~ $own_include ]] || continue
    if [ -z "$allowed" ]; then
      echo "$file:$line: includes \"$path\" from a folder that is no floor of the program"
    elif [[ $path == *..* ]]; then
      echo "$file:$line: includes \"$path\": an include names a floor's folder, never a way up to it"
    elif ! [[ $path =~ $allowed ]]; then
      echo "$file:$line: includes \"$path\", which is not its own floor or one below it"
    else
      continue
    fi
    offences=$((offences + 1))
  done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*["<][^">]+[">]/) {
      path = substr($0, RSTART, RLENGTH); sub(/^[^"<]*["<]/, "", path); sub(/[">]$/, "", path)
      print FNR ":" path }' "$file")
done
if [ "$offences" -gt 0 ]; then
  echo "layers: $offences include(s) break the floors (a floor includes only itself and the floors below it)"
  exit 1
fi
echo "layers: ${#sources[@]} files include only their own floor and the floors below it"
