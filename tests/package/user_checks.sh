# The checks of check_install.sh, sourced by it (uses its work, source_dir, fail, installed,
# package_set).

# tarnstats from PATH, its manual page, its bash completion through bash-completion's loader.
user_checks() {
    echo "--- the tool from PATH, its manual page and completion"
    [ "$(command -v tarnstats)" = /usr/bin/tarnstats ] || fail "tarnstats is not /usr/bin/tarnstats on PATH"
    # The first line of the version: name, version, branch and revision (the build's date follows).
    tarnstats --version | head -n 1 > "$work/version"
    grep -q "^tarnstats, version $(dpkg-query -W -f='${Version}' tarnstats) (branch: " "$work/version" ||
        fail "tarnstats --version says $(cat "$work/version")"
    man -w tarnstats | grep -qx /usr/share/man/man1/tarnstats.1.gz || fail "man -w tarnstats: $(man -w tarnstats 2>&1)"
    words=$(bash -c '. /usr/share/bash-completion/bash_completion
        _completion_loader tarnstats
        COMP_WORDS=(tarnstats se); COMP_CWORD=1; COMP_LINE="tarnstats se"; COMP_POINT=12
        $(complete -p tarnstats | sed -n "s/.*-F \([^ ]*\) .*/\1/p") tarnstats se tarnstats
        echo "${COMPREPLY[@]}"')
    [ "$words" = serve ] || fail "bash completes \"tarnstats se\" to \"$words\""
}

# README's library example, built with find_package (tests/install/example) and with pkg-config
# against the installed packages alone, prints the values the tool reads.
example_checks() {
    echo "--- README's library example against the installed packages"
    awk '/^```cpp$/ { on = 1; next } /^```$/ { on = 0 } on' "$source_dir/README.md" > "$work/example.cpp"
    tarnstats get --json 7 2001 '*' | python3 -c 'import json, sys
for v in json.load(sys.stdin)["requests"][0]["values"]:
    print(v["instances"]["world_group_id"], v["instances"]["device_name"], v["value"])' > "$work/expected"
    [ -s "$work/expected" ] || fail "the tool reads no value for README's request"
    cmake -S "$source_dir/tests/install/example" -B "$work/cmake" -DEXAMPLE="$work/example.cpp" >/dev/null
    cmake --build "$work/cmake" >/dev/null
    # shellcheck disable=SC2046
    g++ -std=c++17 "$work/example.cpp" $(pkg-config --cflags --libs tarnstats-sim) -o "$work/example-pc"
    for program in "$work/cmake/example" "$work/example-pc"; do
        "$program" > "$work/printed"
        cmp -s "$work/printed" "$work/expected" || fail "$program printed $(cat "$work/printed"), the tool reads $(cat "$work/expected")"
    done
}

# The unit: verified, its exposure at most 2.0, and its ExecStart, with the env file's flags and
# a loopback port, run as the service's user and scraped.
service_checks() {
    echo "--- the service"
    unit=/usr/lib/systemd/system/tarnstats.service
    getent passwd tarnstats | grep -q ':/nonexistent:/usr/sbin/nologin$' || fail "no system user tarnstats"
    systemd-analyze verify "$unit" > "$work/verify" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify")"
    [ ! -s "$work/verify" ] || fail "systemd-analyze verify: $(cat "$work/verify")"
    systemd-analyze security --offline=true --threshold=20 "$unit" > "$work/security" ||
        fail "systemd-analyze security: $(tail -1 "$work/security")"
    tail -1 "$work/security"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    TARNSTATS_OPTIONS=""
    TARNSTATS_ARGS=""
    . /etc/default/tarnstats
    command=$(sed -n 's/^ExecStart=//p' "$unit" | sed -e "s|\$TARNSTATS_OPTIONS|$TARNSTATS_OPTIONS|" \
        -e "s|\$TARNSTATS_ARGS|$TARNSTATS_ARGS --web.listen-address 127.0.0.1:$port|")
    # shellcheck disable=SC2086
    timeout 60 setpriv --reuid=tarnstats --regid=tarnstats --init-groups --no-new-privs $command 2> "$work/serve.log" &
    serve=$!
    python3 - "$port" > "$work/scrape" <<'PY' || { kill "$serve"; fail "no answer on 127.0.0.1:$port: $(cat "$work/serve.log")"; }
import sys, time, urllib.request
for _ in range(100):
    try:
        print(urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/metrics", timeout=5).read().decode())
        sys.exit(0)
    except OSError:
        time.sleep(0.2)
sys.exit(1)
PY
    kill "$serve"
    { wait "$serve" || true; } 2>/dev/null
    grep -q '^tarnstats_build_info{' "$work/scrape" || fail "the scrape holds no tarnstats_build_info"
    grep -q '^tarnstats_vm_info{' "$work/scrape" || fail "the scrape holds no tarnstats_vm_info"
}

# Purged, nothing the packages installed is left but folders other packages own, the user is
# gone, and the machine has the packages it had before (any that apt brought in are purged too).
removal_checks() {
    echo "--- purge"
    for p in $(installed); do dpkg -L "$p"; done | sort -u > "$work/files"
    apt-get purge -y -qq $(installed) >/dev/null
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        [ -d "$path" ] && { [ "$path" = "/." ] || dpkg-query -S "$path" >/dev/null 2>&1; } && continue
        fail "$path is left after the purge"
    done < "$work/files"
    ! getent passwd tarnstats >/dev/null || fail "the user tarnstats is left after the purge"
    ! getent group tarnstats >/dev/null || fail "the group tarnstats is left after the purge"
    added=$(package_set | comm -13 "$work/before" - | awk '{ print $2 }')
    [ -z "$added" ] || apt-get purge -y -qq $added >/dev/null
    package_set | cmp -s "$work/before" - || fail "the package set differs from before: $(package_set | diff "$work/before" -)"
    echo "check_install: $(wc -l < "$work/files") paths installed and removed; the machine's packages as before"
}
