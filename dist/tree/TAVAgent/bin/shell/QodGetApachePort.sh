#!/bin/sh
# Usage: QodGetApachePort.sh <configuration file> <slot>
# Writes the port of the web server's first "Listen"/"listen" line (Apache "Listen 80",
# "Listen 10.0.0.1:8080"; nginx "listen 127.0.0.1:8080;", "listen [::]:80 default_server;"),
# digits only, as the first line of ../aproc/shell/httpd_port_result_<slot>.dat; an empty line
# when there is no such line or the file can't be read.
case "$2" in ''|*[!0-9]*) echo "QodGetApachePort.sh: slot must be a number" >&2; exit 2 ;; esac
out="../aproc/shell/httpd_port_result_$2.dat"
port=""
if [ -r "$1" ]; then
  port=$(awk '$1 == "Listen" || $1 == "listen" {
      v = $2; sub(/;.*$/, "", v); n = split(v, p, ":"); v = p[n]; gsub(/[^0-9]/, "", v); print v; exit
    }' < "$1")
fi
printf '%s\n' "$port" > "$out"
