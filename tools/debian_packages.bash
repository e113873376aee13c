# The Debian packages that the project's commands need, and the one way those commands get
# the ones that are missing. Sourced by tools/run, tools/package and tests/run.

# Building the programs: a C++20 compiler, CMake and Ninja.
build_packages=(cmake ninja-build g++)
# Building the Debian package: cpack's dependency computation runs file and dpkg-shlibdeps
# (dpkg-dev); without them it fails, or leaves the package without its Depends.
package_packages=(file dpkg-dev)

# install_missing_packages COMMAND PACKAGE...
# Installs those of the packages that are not installed: as root with apt-get, the package
# lists updated first; otherwise the same through sudo when there is one. Without either it
# writes one line that names the packages and exits with 1, COMMAND being who asks.
install_missing_packages() {
  local command=$1
  shift
  local package status missing=()
  for package in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [[ $status == installed ]] || missing+=("$package")
  done
  (( ${#missing[@]} > 0 )) || return 0
  local as_root=()
  if (( EUID != 0 )); then
    if ! command -v sudo >/dev/null; then
      echo "$command: missing Debian packages; as root run: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "$command: installing ${missing[*]}"
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
