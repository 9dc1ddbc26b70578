# A throwaway MariaDB server for the ODBC tests: a temporary data folder made with
# mariadb-install-db, loopback only, a private socket and a free port, run as the
# unprivileged "mysql" user when called as root. Also registers the test ODBC drivers
# (PostgreSQL, SQLite, MariaDB, FreeTDS) in a temporary odbcinst.ini (ODBCSYSINI), so
# that the tests never depend on the machine's own ODBC set-up. The address is exported
# as KESTROVA_TEST_MY*; the server and its folder are removed when the calling shell
# exits (stop_test_mariadb is chained into the EXIT trap by the caller).
# shellcheck shell=bash

# Writes odbcinst.ini into a temporary folder and points unixODBC at it.
register_test_odbc_drivers() {
    local lib=/usr/lib/x86_64-linux-gnu/odbc
    [ -d "$lib" ] || lib=$(dirname "$(find /usr/lib -name psqlodbcw.so -print -quit 2>/dev/null)")
    ODBC_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-odbc.XXXXXX")
    cat >"$ODBC_ROOT/odbcinst.ini" <<EOF
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$lib/psqlodbcw.so

[SQLite3]
Description=SQLite3 ODBC driver
Driver=$lib/libsqlite3odbc.so

[MariaDB Unicode]
Description=MariaDB Connector/ODBC (Unicode)
Driver=$lib/libmaodbc.so

[FreeTDS]
Description=FreeTDS driver for SQL Server and Sybase
Driver=$lib/libtdsodbc.so
EOF
    : >"$ODBC_ROOT/odbc.ini"
    export ODBCSYSINI=$ODBC_ROOT ODBCINI=$ODBC_ROOT/odbc.ini
    export KESTROVA_TEST_ODBC=1
}

start_test_mariadb() {
    local server
    server=$(command -v mariadbd || echo /usr/sbin/mariadbd)
    [ -x "$server" ] || { echo "MariaDB server binary not found" >&2; exit 1; }

    MY_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-my.XXXXXX")
    local as=() user
    user=$(id -un)
    if [ "$(id -u)" -eq 0 ]; then
        user=mysql
        chown mysql: "$MY_ROOT"
        as=(runuser -u mysql --)
    fi

    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
    done

    "${as[@]}" mariadb-install-db --no-defaults --datadir="$MY_ROOT/data" --user="$user" \
        --auth-root-authentication-method=normal --skip-test-db >"$MY_ROOT/install.log" 2>&1 ||
        { cat "$MY_ROOT/install.log" >&2; exit 1; }
    "${as[@]}" "$server" --no-defaults --datadir="$MY_ROOT/data" --socket="$MY_ROOT/mysql.sock" \
        --pid-file="$MY_ROOT/mariadb.pid" --port="$port" --bind-address=127.0.0.1 \
        --skip-name-resolve --innodb-buffer-pool-size=32M --innodb-log-file-size=8M \
        --log-error="$MY_ROOT/server.log" >/dev/null 2>&1 &
    MY_PID=$!

    local waited
    for waited in $(seq 1 60); do
        mariadb --no-defaults --socket="$MY_ROOT/mysql.sock" -uroot -e 'SELECT 1' >/dev/null 2>&1 &&
            break
        kill -0 "$MY_PID" 2>/dev/null || { cat "$MY_ROOT/server.log" >&2; exit 1; }
        sleep 0.5
    done
    [ "$waited" -lt 60 ] || { cat "$MY_ROOT/server.log" >&2; exit 1; }
    mariadb --no-defaults --socket="$MY_ROOT/mysql.sock" -uroot -e "
        CREATE USER 'kestrova'@'127.0.0.1' IDENTIFIED BY 'kestrova';
        GRANT ALL ON *.* TO 'kestrova'@'127.0.0.1' WITH GRANT OPTION;
        CREATE DATABASE kestrova CHARACTER SET utf8mb4;" ||
        { cat "$MY_ROOT/server.log" >&2; exit 1; }

    export KESTROVA_TEST_MYHOST=127.0.0.1 KESTROVA_TEST_MYPORT=$port \
        KESTROVA_TEST_MYUSER=kestrova KESTROVA_TEST_MYPASSWORD=kestrova \
        KESTROVA_TEST_MYDATABASE=kestrova
    echo "MariaDB test server on 127.0.0.1:$port (socket $MY_ROOT/mysql.sock)"
}

stop_test_mariadb() {
    if [ -n "${MY_PID:-}" ]; then
        # The server's own process id: MY_PID may be runuser's.
        local server_pid waited
        server_pid=$(cat "$MY_ROOT/mariadb.pid" 2>/dev/null || echo "$MY_PID")
        kill "$server_pid" 2>/dev/null || true
        for waited in $(seq 1 40); do
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.25
        done
        kill -9 "$server_pid" 2>/dev/null || true
        wait "$MY_PID" 2>/dev/null || true
        MY_PID=
    fi
    [ -z "${MY_ROOT:-}" ] || rm -rf "$MY_ROOT"
    MY_ROOT=
    [ -z "${ODBC_ROOT:-}" ] || rm -rf "$ODBC_ROOT"
    ODBC_ROOT=
}
