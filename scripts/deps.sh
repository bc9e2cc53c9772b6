# Debian packages the build and the tests need; sourced by setup and test.
KAVRO_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libfmt-dev libcli11-dev libyaml-cpp-dev nlohmann-json3-dev libtomlplusplus-dev libinih-dev
  zlib1g-dev libisal-dev libbz2-dev libssl-dev libmd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ncompress bzip2 gzip tar
  rtklib  # convbin: the peer of the BINEX conversion tests
  python3  # writes the RTCM 3 fuzz seeds that the replay tests read
)

kavro_install_missing() {
  local missing=()
  for p in "${KAVRO_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The viewer page embeds web libraries from the npm registry at the versions of package-lock.json
# (checked against its integrity hashes, package scripts not run); the build gzips them into the
# program. Node.js and npm come from Debian when the machine has none.
kavro_install_web_libs() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    KAVRO_PACKAGES+=(nodejs npm)
    kavro_install_missing
  fi
  if ! npm ci --ignore-scripts --no-audit --no-fund --prefer-offline; then
    echo "npm ci failed: the viewer's web libraries (package-lock.json) could not be installed from the npm registry or its cache" >&2
    return 1
  fi
}
