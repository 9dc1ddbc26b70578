# A throwaway PostgreSQL cluster for the tests: a temporary folder, loopback only, a
# private socket folder and a free port. Run as the unprivileged "postgres" user when
# called as root. Its address is exported as KESTROVA_TEST_PG*; it is stopped and
# removed when the calling shell exits, also on failure or Ctrl+C.
# shellcheck shell=bash

start_test_postgres() {
    local bin
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [ -x "$bin/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

    PG_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-pg.XXXXXX")
    local as=()
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres: "$PG_ROOT"
        as=(runuser -u postgres --)
    fi
    trap stop_test_postgres EXIT
    trap 'exit 130' INT TERM

    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
    done

    printf 'kestrova\n' >"$PG_ROOT/pwfile"
    chmod 644 "$PG_ROOT/pwfile"
    "${as[@]}" "$bin/initdb" -D "$PG_ROOT/data" -U postgres --pwfile="$PG_ROOT/pwfile" \
        --auth-local=peer --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$PG_ROOT/initdb.log" ||
        { cat "$PG_ROOT/initdb.log" >&2; exit 1; }
    "${as[@]}" "$bin/pg_ctl" -D "$PG_ROOT/data" -l "$PG_ROOT/server.log" -w \
        -o "-p $port -k $PG_ROOT -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null ||
        { cat "$PG_ROOT/server.log" >&2; exit 1; }
    PG_CTL=("${as[@]}" "$bin/pg_ctl" -D "$PG_ROOT/data")

    # The operating-system user running the tests connects through the socket with peer
    # authentication, as "Integrated Security" does.
    local me
    me=$(id -un)
    if [ "$me" != postgres ]; then
        "${as[@]}" psql -h "$PG_ROOT" -p "$port" -U postgres -d postgres -qAt \
            -c "CREATE ROLE \"$me\" LOGIN SUPERUSER" >/dev/null
        "${as[@]}" psql -h "$PG_ROOT" -p "$port" -U postgres -d postgres -qAt \
            -c "CREATE DATABASE \"$me\" OWNER \"$me\"" >/dev/null
    fi

    export KESTROVA_TEST_PGHOST=127.0.0.1 KESTROVA_TEST_PGPORT=$port \
        KESTROVA_TEST_PGUSER=postgres KESTROVA_TEST_PGPASSWORD=kestrova \
        KESTROVA_TEST_PGDATABASE=postgres KESTROVA_TEST_PGSOCKET=$PG_ROOT
    echo "PostgreSQL test server on 127.0.0.1:$port (socket folder $PG_ROOT)"
}

stop_test_postgres() {
    local status=$?
    if [ -n "${PG_ROOT:-}" ]; then
        "${PG_CTL[@]}" -m immediate stop >/dev/null 2>&1 || true
        rm -rf "$PG_ROOT"
        PG_ROOT=
    fi
    return $status
}
