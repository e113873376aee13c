# How the project's commands read their arguments: every one answers --help with its usage and
# does nothing else, and refuses arguments it does not take. Sourced by tools/run,
# tools/package, tools/format, tests/run, bench/run and fuzz/run.

# answer_help USAGE ARGUMENT...
# When the first argument is --help or -h, writes USAGE to standard output and exits with 0.
answer_help() {
  local usage=$1
  shift
  if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    printf '%s\n' "$usage"
    exit 0
  fi
}

# refuse_usage USAGE
# Writes USAGE to standard error and exits with 2: the arguments were not understood.
refuse_usage() {
  printf '%s\n' "$1" >&2
  exit 2
}
