# Sourced by the fetch scripts: upstream tarballs of Debian's source packages. The caller
# declares two associative arrays keyed by source package, SOURCE_TARBALL (the upstream
# tarball's file name) and SOURCE_VERSION (the upstream version wanted).
#   debian_sources_fetch APT_DIR SOURCES_DIR SUITE LABEL
# fetches every tarball not yet in SOURCES_DIR through a private apt configuration in APT_DIR
# (tools/debian_apt.sh); LABEL starts its error messages.
#   debian_source_unpack SOURCES_DIR PACKAGE DIR
# leaves a fresh copy of the package's upstream tree in DIR.

debian_sources_fetch() {
  local apt_dir=$1 sources=$2 suite=$3 label=$4
  local package missing=() wanted=() version
  for package in "${!SOURCE_TARBALL[@]}"; do
    [ -f "$sources/${SOURCE_TARBALL[$package]}" ] || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  mkdir -p "$sources"
  debian_apt_setup "$apt_dir" "$suite" deb-src
  for package in "${missing[@]}"; do
    # Any Debian revision of the upstream version: they share the upstream tarball.
    version=$(apt-cache "${apt_opts[@]}" showsrc "$package" |
              awk -v v="${SOURCE_VERSION[$package]}" '$1 == "Version:" && index($2, v) == 1 {print $2; exit}')
    if [ -z "$version" ]; then
      echo "$label: $package ${SOURCE_VERSION[$package]} is not in Debian $suite" >&2
      return 1
    fi
    wanted+=("$package=$version")
  done
  # apt-get checks every file against the signed source index before it keeps it.
  (cd "$sources" && apt-get "${apt_opts[@]}" -q source --download-only "${wanted[@]}" >/dev/null)
  for package in "${missing[@]}"; do
    [ -f "$sources/${SOURCE_TARBALL[$package]}" ] || {
      echo "$label: $package gave no ${SOURCE_TARBALL[$package]}" >&2; return 1; }
  done
}

debian_source_unpack() {
  local sources=$1 package=$2 dir=$3
  rm -rf "$dir"
  mkdir -p "$dir"
  case ${SOURCE_TARBALL[$package]} in
    *.tar.xz) tar -xJf "$sources/${SOURCE_TARBALL[$package]}" -C "$dir" --strip-components=1 ;;
    *) tar -xzf "$sources/${SOURCE_TARBALL[$package]}" -C "$dir" --strip-components=1 ;;
  esac
}
