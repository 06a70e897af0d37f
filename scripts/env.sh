# Shared settings for the build scripts (sourced, not run).
QX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# CMake builds give ccache their own settings (CMakeLists.txt); these are for
# the compiles that a script runs itself (the fuzz build): paths relative to the
# source folder, so that a clone elsewhere reuses the cache.
export CCACHE_BASEDIR="$QX_ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
QX_JOBS="$(nproc)"

# configure_and_build DIR [cmake args...]
qx_build() {
  local dir="$1"
  shift
  cmake -S "$QX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$QX_JOBS"
}