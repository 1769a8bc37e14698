# Sourced by the fetch scripts: a private apt configuration that reads Debian's archive without
# touching the system's apt state (its lists, cache, status and lock stay as they are). The
# mirror is whatever this machine's own apt sources use for Debian's main archive, read at run
# time; only the package and source lists are asked for, never the file-contents indices.
#   debian_apt_setup DIR SUITE [deb-src]
# prepares DIR, updates its lists and leaves the options for apt-get/apt-cache in `apt_opts`.

debian_apt_mirror() {
  { grep -hs -E '^URIs:' /etc/apt/sources.list.d/*.sources || true
    grep -hs -E '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list || true; } |
    sed -E -e 's/^URIs: *//' -e 's/^deb +(\[[^]]*\] +)?//' | awk '{print $1}' |
    { grep -v -e security -e snapshot || true; } | head -n 1
}

debian_apt_setup() {
  local dir=$1 suite=$2 with_src=${3:-}
  local mirror
  mirror=$(debian_apt_mirror)
  if [ -z "$mirror" ]; then
    echo "no Debian mirror in the system's apt sources" >&2
    return 1
  fi
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/etc/preferences.d"
  local line="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
  {
    echo "deb $line"
    [ "$with_src" != deb-src ] || echo "deb-src $line"
  } > "$dir/etc/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$dir/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
            -o "Dir::Etc::PreferencesParts=$dir/etc/preferences.d"
            -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
            -o "Dir::State::status=/dev/null" -o "APT::Get::List-Cleanup=0" -o "Debug::NoLocking=1"
            -o "APT::Sandbox::User=root"
            -o "Acquire::IndexTargets::deb::Contents-deb::DefaultEnabled=false"
            -o "Acquire::IndexTargets::deb::Contents-deb-legacy::DefaultEnabled=false"
            -o "Acquire::IndexTargets::deb::Contents-udeb::DefaultEnabled=false"
            -o "Acquire::IndexTargets::deb-src::Contents-dsc::DefaultEnabled=false"
            -o "APT::Update::Post-Invoke-Success::=")
  apt-get "${apt_opts[@]}" -q update >/dev/null
}
