#!/usr/bin/env python3
"""Stand-ins of the update tools for the end-to-end tests, written from their command lines,
their requests to the update server and the files they leave.

usage: update_tools_standin.py ROLE ARGS...
  renewer CONF            asks for the update list (POST /renewer/update_list.txt) and leaves
                          renewer.end ("Auto Update End.") in the tool home
  confpull CONF PM|VM [T] asks for this host's configuration (/agent/hagent.jsp or
                          /agent/vagent.jsp) and writes the reply body to config_info.txt
  resultpost CONF PM|VM [T] posts result_code.dat and result_msg.dat (1-31 and 1-1023 bytes)
                          to the result page and writes the reply body to result_send.txt
  marestart ROOT          only records that it ran
Every role appends its arguments, one a line, and "--" to "<tool home><Role>.args". CONF is
the master's MasterAgent.conf at <root>Orvane/conf/; the tool home is <root>utils/RENEWER/.
The host's identity (MAC and address) is fixed: 02:00:00:00:00:01 and 127.0.0.1.
"""
import os
import socket
import sys
from urllib.parse import quote

MAC = "02:00:00:00:00:01"
ADDRESS = "127.0.0.1"


def settings(conf):
    """The keys of the configuration file as the tools read them: the value after the '=' run."""
    found = {}
    with open(conf) as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                found.setdefault(key, value.lstrip("="))
    return found


def exchange(s, request, target):
    """One request; the body of the reply (by its Content-Length) goes to target."""
    sock = socket.create_connection((s.get("AUTO_UPGRADE_IP", ""), int(s.get("AUTO_UPGRADE_PORT", "0"))), 5)
    sock.sendall(request.encode())
    data = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    sock.close()
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    if length > 0:
        tmp = target + ".part"
        with open(tmp, "wb") as f:
            f.write(body[-length:])
        os.rename(tmp, target)


def main():
    role, args = sys.argv[1], sys.argv[2:]
    if role == "marestart":
        home = os.path.join(os.getcwd(), args[0] if args else ".", "utils", "RENEWER") + "/"
    else:
        conf = args[0]
        home = os.path.dirname(os.path.dirname(os.path.dirname(conf))) + "/utils/RENEWER/"
    with open(home + role.capitalize() + ".args", "a") as f:
        f.write("".join(a + "\n" for a in args) + "--\n")
    if role == "marestart":
        return
    s = settings(conf)
    host = "HOST:" + s.get("AUTO_UPGRADE_IP", "") + "\r\n\n"
    mode = args[1] if len(args) > 1 else ""
    query = "key=%s&ip=%s&port=%s" % (quote(MAC, safe=""), ADDRESS, quote(s.get("MASTER_AGENT_LISTEN_PORT", "")))
    vtype = quote(s.get("VAGENT_TYPE", "1"), safe="")
    if role == "renewer":
        exchange(s, "POST /renewer/update_list.txt HTTP/1.0\r\n" + host, home + "update_list_new.txt")
        with open(home + "renewer.end", "w") as f:
            f.write("Auto Update End.")
    elif role == "confpull":
        page = "/agent/hagent.jsp" if mode == "PM" else "/agent/vagent.jsp"
        query += "&mode=" + vtype if mode != "PM" else ""
        exchange(s, "POST %s?%s HTTP/1.0\r\n%s" % (page, query, host), home + "config_info.txt")
    elif role == "resultpost":
        code = open(home + "result_code.dat", "rb").read().decode()
        msg = open(home + "result_msg.dat", "rb").read().decode()
        if not 1 <= len(code) <= 31 or not 1 <= len(msg) <= 1023:
            return
        page = "/agent/hagent_result.jsp" if mode == "PM" else "/agent/vagent_result.jsp"
        query += ("&mode=" + vtype if mode != "PM" else "") + "&result_code=%s&result=%s" % (
            quote(code, safe=""), quote(msg, safe=""))
        exchange(s, "POST %s?%s HTTP/1.0\r\n%s" % (page, query, host), home + "result_send.txt")


if __name__ == "__main__":
    main()
