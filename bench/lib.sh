# Helpers shared by the benchmark scripts; source it, e.g.
#   . "$(dirname "$0")/lib.sh"

# require_tools COMMAND=PACKAGE...: the peers a benchmark compares against.
# Every COMMAND that is not on the PATH has its Debian PACKAGE installed with
# apt-get (through sudo when not run as root), the way dev.sh installs the
# build packages; nothing is installed when all are there. Fails, naming
# what is missing, when a command is still not found afterwards.
require_tools() {
    local pair tool package missing=() packages=()
    for pair in "$@"; do
        tool=${pair%%=*}
        package=${pair#*=}
        command -v "$tool" >/dev/null 2>&1 && continue
        missing+=("$tool")
        [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "${missing[*]} not found; install ${packages[*]} (as root: apt-get install ${packages[*]})" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${packages[*]} (for ${missing[*]})" >&2
    "${sudo[@]}" apt-get update -qq >&2 &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >&2 ||
        { echo "installing ${packages[*]} failed" >&2; return 1; }
    for tool in "${missing[@]}"; do
        command -v "$tool" >/dev/null 2>&1 ||
            { echo "$tool still not found after installing ${packages[*]}" >&2; return 1; }
    done
}
