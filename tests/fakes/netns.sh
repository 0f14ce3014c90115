#!/bin/sh
# Two network namespaces joined by a veth pair, for tests that need real broadcast traffic.
# Everything a test sends this way stays inside namespaces it made itself.
#
#   netns.sh check           exit 0 when namespaces can be made here, 77 when they cannot
#   netns.sh up NAME [NET]   makes NAME-a and NAME-b with "veth0" in each, NET.1/24 in NAME-a and
#                            NET.2/24 in NAME-b (NET = three octets, default 10.213.7), loopback up
#                            in both; prints one JSON line:
#                            {"a": "NAME-a", "b": "NAME-b", "a_addr": "NET.1", "b_addr": "NET.2",
#                             "prefix": 24, "broadcast": "NET.255"}
#   netns.sh down NAME       removes both namespaces (the veth pair goes with them)
#
# Run a program inside one with: ip netns exec NAME-a PROGRAM ...
set -eu

usage() {
    echo "usage: $0 check | up NAME [NET] | down NAME" >&2
    exit 2
}

check_name() {
    case "$1" in
        ''|*[!A-Za-z0-9_-]*) echo "netns.sh: bad name '$1'" >&2; exit 2 ;;
    esac
    if [ "${#1}" -gt 24 ]; then
        echo "netns.sh: name '$1' longer than 24 characters" >&2
        exit 2
    fi
}

check_net() {
    case "$1" in
        *[!0-9.]*|'') echo "netns.sh: bad network '$1'" >&2; exit 2 ;;
    esac
    old_ifs=$IFS
    IFS=.
    # shellcheck disable=SC2086
    set -- $1
    IFS=$old_ifs
    if [ "$#" -ne 3 ]; then
        echo "netns.sh: network needs three octets" >&2
        exit 2
    fi
    for o in "$@"; do
        if [ "$o" -gt 255 ]; then
            echo "netns.sh: octet $o out of range" >&2
            exit 2
        fi
    done
}

down() {
    ip netns del "$1-a" 2>/dev/null || true
    ip netns del "$1-b" 2>/dev/null || true
}

up() {
    name=$1
    net=$2
    a="$name-a"
    b="$name-b"
    down "$name"
    if ! {
        ip netns add "$a" &&
        ip netns add "$b" &&
        ip link add veth0 netns "$a" type veth peer name veth0 netns "$b" &&
        ip -n "$a" addr add "$net.1/24" broadcast "$net.255" dev veth0 &&
        ip -n "$b" addr add "$net.2/24" broadcast "$net.255" dev veth0 &&
        ip -n "$a" link set lo up &&
        ip -n "$b" link set lo up &&
        ip -n "$a" link set veth0 up &&
        ip -n "$b" link set veth0 up
    } >/dev/null 2>&1; then
        down "$name"
        echo "netns.sh: could not build namespaces $a and $b" >&2
        exit 1
    fi
    printf '{"a": "%s", "b": "%s", "a_addr": "%s.1", "b_addr": "%s.2", "prefix": 24, "broadcast": "%s.255"}\n' \
        "$a" "$b" "$net" "$net" "$net"
}

[ "$#" -ge 1 ] || usage
case "$1" in
    check)
        if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null 2>&1; then
            exit 77
        fi
        probe="tvchk$$"
        if (up "$probe" 10.213.250 >/dev/null 2>&1); then
            down "$probe"
            exit 0
        fi
        down "$probe"
        exit 77
        ;;
    up)
        [ "$#" -ge 2 ] || usage
        check_name "$2"
        net=${3:-10.213.7}
        check_net "$net"
        up "$2" "$net"
        ;;
    down)
        [ "$#" -eq 2 ] || usage
        check_name "$2"
        down "$2"
        ;;
    *)
        usage
        ;;
esac
