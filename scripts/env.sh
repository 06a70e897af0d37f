# Shared settings for the build scripts (sourced, not run).
QX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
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
# The precompiled headers are rebuilt by every build, so ccache must judge them
# by their content rather than their time stamps.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
