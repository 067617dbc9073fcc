#!/usr/bin/env bash
# The account service's deployment files as shipped: the systemd unit passes
# `systemd-analyze verify` and scores "OK" or better in `systemd-analyze security`; the
# nginx example passes `nginx -t` in a throwaway nginx (its own prefix, a self-signed
# certificate in place of the real one).
#   tests/accounts/deploy_files.sh PATH-TO-mivo-accounts
set -euo pipefail
binary="$(realpath "$1")"
deploy="$(cd "$(dirname "$0")/../../accounts/deploy" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The unit, with ExecStart pointing at the binary just built (verify needs it to exist).
sed "s|/usr/local/bin/mivo-accounts|$binary|" "$deploy/mivo-accounts.service" > "$work/mivo-accounts.service"
systemd-analyze verify "$work/mivo-accounts.service"
security="$(systemd-analyze security --offline=true "$work/mivo-accounts.service" 2>&1 | tail -1)"
echo "unit: $security"
level="$(sed -n 's/.*: \([0-9.]*\) [A-Z]*.*/\1/p' <<<"$security")"
band="$(sed -n 's/.*: [0-9.]* \([A-Z]*\).*/\1/p' <<<"$security")"
case "$band" in
  OK|SAFE|PERFECT) ;;
  *) echo "unit: exposure $level is $band, not OK or better" >&2; exit 1 ;;
esac

# The nginx example inside a minimal main configuration of the test's own.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=accounts.mivo-dm.example" \
  -keyout "$work/privkey.pem" -out "$work/fullchain.pem" 2>/dev/null
sed "s|/etc/letsencrypt/live/accounts.mivo-dm.example/|$work/|" "$deploy/nginx.conf" > "$work/site.conf"
mkdir -p "$work/logs"
cat > "$work/nginx.conf" <<CONF
pid $work/nginx.pid;
error_log $work/logs/error.log;
events {}
http {
    access_log off;
    client_body_temp_path $work/body;
    proxy_temp_path $work/proxy;
    include $work/site.conf;
}
CONF
nginx -t -q -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf"
grep -q 'proxy_set_header X-Forwarded-For \$remote_addr;' "$work/site.conf"
# And with its second instance's line taken in, as the guide says for two instances.
sed -i 's|^    #server 127.0.0.1:8086|    server 127.0.0.1:8086|' "$work/site.conf"
[ "$(grep -c '^    server 127.0.0.1:808[56]' "$work/site.conf")" = 2 ] || { echo "nginx: no second instance's line" >&2; exit 1; }
nginx -t -q -p "$work" -e "$work/logs/error.log" -c "$work/nginx.conf"
echo "nginx: the example passes nginx -t, with one instance and with two"
