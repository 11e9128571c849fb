# A scripted HTTPS server for WebDAV tests: answers any method (PROPFIND,
# REPORT, PUT...) from a script file and records every request.
#   webdav_stub.py PORT CERT KEY SCRIPT LOG
# SCRIPT holds one JSON object per line: {"method", "path", "status",
# "headers": {...}, "body"}; each entry answers once, oldest first, and is
# re-read at every request (tests append to it). Unmatched requests get 404.
# LOG gets one JSON object per request: method, path, headers, body.
import http.server, json, ssl, sys, threading

port, cert, key, script_path, log_path = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
used = set()
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with lock:
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": self.command, "path": self.path,
                                      "headers": {k: v for k, v in self.headers.items()},
                                      "body": body.decode("utf-8", "replace")}) + "\n")
            answer = None
            with open(script_path, encoding="utf-8") as f:
                for number, line in enumerate(f):
                    if number in used or not line.strip():
                        continue
                    entry = json.loads(line)
                    if entry["method"] == self.command and entry["path"] == self.path:
                        used.add(number)
                        answer = entry
                        break
        if answer is None:
            answer = {"status": 404, "headers": {}, "body": ""}
        data = answer.get("body", "").encode("utf-8")
        self.send_response(answer["status"])
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.handle_any
        raise AttributeError(name)


server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
