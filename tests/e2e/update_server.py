#!/usr/bin/env python3
"""A fake update server on 127.0.0.1 for the end-to-end tests of the automatic update.

usage: update_server.py PORTFILE LOGFILE ANSWERFILE REPLYFILE

Listens on a free port of 127.0.0.1 and writes it to PORTFILE once it listens. Every request
line (method, path and query) is appended to LOGFILE. Answers are HTTP/1.0 with a
Content-Length: the configuration pages (/agent/hagent.jsp, /agent/vagent.jsp) answer the
content of ANSWERFILE, the result pages (/agent/hagent_result.jsp, /agent/vagent_result.jsp)
the content of REPLYFILE, /renewer/update_list.txt an empty list, anything else 404. Ends
when its standard input closes.
"""
import http.server
import os
import sys
import threading


def main():
    port_file, log_file, answer_file, reply_file = sys.argv[1:5]

    class Handler(http.server.BaseHTTPRequestHandler):
        def answer(self):
            with open(log_file, "a") as log:
                log.write("%s %s\n" % (self.command, self.path))
            page = self.path.split("?", 1)[0]
            status, body = 404, b"404 not found"
            if page in ("/agent/hagent.jsp", "/agent/vagent.jsp"):
                status, body = 200, open(answer_file, "rb").read()
            elif page in ("/agent/hagent_result.jsp", "/agent/vagent_result.jsp"):
                status, body = 200, open(reply_file, "rb").read()
            elif page == "/renewer/update_list.txt":
                status, body = 200, b"# no package\n"
            self.send_response(status)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = answer
        do_POST = answer

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, port_file)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
