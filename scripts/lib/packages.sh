# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts that install Debian packages. A first run installs for a minute or two:
# apt_get says each package as it downloads and sets it up, and what apt reports as wrong.

# Root runs apt-get itself; anyone else through sudo.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

# The lines of apt-get -q that show progress (a download, a package set up) made short, and its
# warnings and errors as they are; the rest (and debconf's chatter) goes.
readonly apt_progress='
    s/^Get:[0-9]+ [^ ]+ [^ ]+ [^ ]+ ([^ ]+) [^ ]+ [^ ]+ \[.*/  downloading \1/p
    s/^Setting up ([^ :]+).*/  setting up \1/p
    /^(E|W): /p
    /^dpkg: /p'

# apt_get ARG...: apt-get non-interactive, with its progress on standard error.
apt_get() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -y -q -o Dpkg::Use-Pty=0 "$@" 2>&1 |
        sed -u -n -E "$apt_progress" >&2
}
