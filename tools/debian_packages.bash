# The Debian packages that the project's commands need, and the one way those commands get
# the ones that are missing. Sourced by tools/run, tools/package, tests/run, bench/run and
# fuzz/run.

# Building the programs: a C++20 compiler, CMake and Ninja; and make, through which g++ runs
# the link-time optimisation's jobs in parallel (without it, serially and with a warning).
build_packages=(cmake ninja-build g++ make)
# Building the Debian package: cpack's dependency computation runs file and dpkg-shlibdeps
# (dpkg-dev); without them it fails, or leaves the package without its Depends.
package_packages=(file dpkg-dev)
# Building the fuzz targets: clang and its sanitizer and libFuzzer runtimes (libclang-rt-dev,
# which clang only recommends).
fuzz_packages=(clang libclang-rt-dev)

# install_missing_packages COMMAND PACKAGE...
# Installs those of the packages that are not installed: as root with apt-get, the package
# lists updated first; otherwise the same through sudo when there is one. apt-get's output goes
# to a log that is shown when it fails. Without root or sudo it names the command that installs
# them and exits with 1, COMMAND being who asks.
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
      echo "$command: missing Debian packages; as root run:" >&2
      echo "apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "$command: installing ${#missing[@]} Debian packages with ${as_root[*]:+sudo }apt-get:"
  printf '%s\n' "${missing[*]}" | fold -s -w 76 | sed 's/^/  /'
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/apt-get.XXXXXX")
  if "${as_root[@]}" apt-get update >"$log" 2>&1 &&
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
      >>"$log" 2>&1 </dev/null; then
    rm -f "$log"
  else
    cat "$log" >&2
    echo "$command: apt-get failed (its output above is kept in $log)" >&2
    exit 1
  fi
}
