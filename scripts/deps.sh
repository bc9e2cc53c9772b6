# Debian packages the build and the tests need; sourced by setup and test.
KAVRO_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libfmt-dev libcli11-dev libyaml-cpp-dev nlohmann-json3-dev libtomlplusplus-dev libinih-dev
  zlib1g-dev libbz2-dev libssl-dev libmd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ncompress bzip2 gzip tar
  rtklib  # convbin: the peer of the BINEX conversion tests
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
