# Shared settings for the build scripts (sourced, not run).
QX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The build itself gives ccache its other settings (CMakeLists.txt).
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
QX_JOBS="$(nproc)"

# configure_and_build DIR [cmake args...]
qx_build() {
  local dir="$1"
  shift
  cmake -S "$QX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$QX_JOBS"
}