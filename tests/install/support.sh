# Shared by the install tests: sourced, not run. Sets up a work folder that is
# removed at the end, a headless user environment, and the helpers below.
set -u
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

# Prints the message and the end of every log of the work folder, then fails.
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }; done
  exit 1
}
wait_for() {
  local tries=$1; shift
  for ((i = 0; i < tries; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
export XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A running program holds its single-instance lock (an fcntl record lock,
# which flock cannot see); the lock file's first line names the holder.
held() { [ "$(head -n1 "$1" 2>/dev/null)" = "$2" ]; }

# Runs a built copy of examples/hello (its data beside it) until it holds its
# lock, then ends it as a desktop would; it must end with 0.
run_hello() {
  local program=$1 name
  name=$(basename "$program")
  cp "$src/examples/hello/data/"* "$(dirname "$program")/"
  "$program" >"$work/$name.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  wait_for 300 held "$XDG_RUNTIME_DIR/_${name}_ProductMutex.lock" "$pid" || fail "$program did not start: $(cat "$work/$name.out")"
  kill -TERM "$pid"
  wait "$pid"; local rc=$?
  pids=("${pids[@]/$pid}")
  [ "$rc" -eq 0 ] || fail "$program exited with $rc: $(cat "$work/$name.out")"
}

# Builds examples/<name> against the Kivo installed under a prefix, with CMake.
build_example_cmake() {
  local example_src=$1 prefix=$2 out=$3
  cmake -S "$example_src" -B "$out" -DCMAKE_PREFIX_PATH="$prefix" >"$work/$(basename "$out").log" 2>&1 ||
    fail "configuring $example_src against $prefix failed"
  cmake --build "$out" -j"$jobs" >>"$work/$(basename "$out").log" 2>&1 || fail "building $example_src against $prefix failed"
}

# Builds examples/hello with one compile line from pkg-config.
build_hello_pkgconfig() {
  local pcdir=$1 out=$2
  mkdir -p "$(dirname "$out")"
  PKG_CONFIG_PATH="$pcdir" g++ -std=c++20 -o "$out" "$src/examples/hello/main.cpp" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs kivo) 2>"$work/pkgconfig.log" ||
    fail "hello does not build with pkg-config from $pcdir"
}

# A clean copy of the tree (its files, tracked or new and not ignored; no
# build folders) at $1. A build in $1/build compiles with the same relative
# paths as the tree's own build/, so ccache serves both.
copy_tree() {
  local copy=$1
  mkdir -p "$copy"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard | xargs -0 -I{} sh -c 'test -e "{}" && echo "{}"' |
      tar -cf - -T -) | tar -xf - -C "$copy" || fail "copying the tree failed"
  else
    (cd "$src" && tar -cf - --exclude='./build' --exclude='./build-*' .) | tar -xf - -C "$copy" || fail "copying the tree failed"
  fi
  [ ! -e "$copy/build" ] || fail "the copy is not clean"
}

# True when the file (an archive or a shared library) carries debug information.
has_debug_info() { objdump -h "$1" 2>/dev/null | grep -q '\.debug_info'; }
