#!/usr/bin/env python3
"""A local stand-in for the maker's data web service OstraDataService.

Started by the tests: binds 127.0.0.1 on a free port, writes the port to --port-file
and serves until killed. Speaks raw HTTP/1.1 so that tests can see the exact request
bytes and get exactly the answers they ask for.

  GET  <path>.asmx?wsdl        the WSDL of the ten operations, endpoint = <path>.asmx here
  POST <path>.asmx             a SOAP 1.1 call (document/literal, wrapped)
  POST /_control/mode          body "MODE [COUNT]": behaviour of the next COUNT calls
                               (default 1; 0 = until reset)
  POST /_control/reset         back to normal answers
  GET  /_control/last          the raw bytes of the last SOAP request
  GET  /_control/history       the upgrade-history records received, one per line
  POST /_control/data          body JSON: replaces the answers' rows until the next reset;
                               keys "product" (one row), "modules", "menu" (lists of rows),
                               "notice" (one row), "url" (one row), "patch" (a text); a row is
                               a list of [name, value] pairs

Behaviour of a call, first match wins:
  1. a path prefix "/_mode/MODE/..." (e.g. /_mode/fault/OstraDataService/OstraDataService.asmx);
  2. a string parameter of the form "mode:MODE" (e.g. keylock "mode:notfound");
  3. the mode set through /_control/mode;
  4. "ok": the operation's data set.
Modes: ok echo nil empty fault fault200 badfault notfound accepted malformed dtd wrongns
wrongresultns (the result element alone in another namespace)
never slow[-MS] chunked close continue endlesscontinue redirect redirect-N redirectloop bounce hugechunk
hugelength cutoff garbage ("bounce": to localhost, then back to 127.0.0.1).

Every SOAP request is stored as SERVER_DIR/requests/NNNNN.bin and SERVER_DIR/requests/last.bin
(SERVER_DIR is the folder of the port file) before it is answered. Upgrade-history payloads
go to SERVER_DIR/history.log as "operation<TAB>encdata<TAB>decoded text" (decoded by
decode_history, empty when it cannot).
"""
import argparse
import json
import os
import re
import socket
import socketserver
import sys
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import history_envelope  # noqa: E402  (the service's own envelope decoder)

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
DEFAULT_NAMESPACE = "http://www.tarvex.example/base/ostra"
SERVICE_PATH = "/OstraDataService/OstraDataService.asmx"

# Operations: name -> (parameters in order with their XML Schema type, has a result)
OPERATIONS = {
    "Get_MW_UP_MODULE": ([("keylock", "string"), ("product", "string")], True),
    "GetMwUpKeylock": ([("keylock", "string"), ("product", "string")], True),
    "GetCurrentTimeOfServer": ([], True),
    "GetUpdatePatchAddress": ([("product", "string")], True),
    "GetPointMessage": ([("nProductType", "int")], True),
    "SetUpgradeHistory1": ([("encdata", "string")], True),
    "SetUpgradeHistory2": ([("encdata", "string")], False),
    "SetUpgradeHistory3": ([("encdata", "string")], False),
    "Get_MW_UP_URL_ADDR": ([("keylock", "string"), ("product", "string")], True),
    "Get_MW_UP_MENU": ([("keylock", "string"), ("product", "string")], True),
}

SERVER_TIME = "2008-03-14 09:30:00"

# Data-set rows per operation; "{base}" becomes http://127.0.0.1:PORT.
PRODUCT_ROW = [("PJT_CD", "TARVEX"), ("PRD_CD", "015"), ("CON_CD", "KR01"), ("FSTLANG", "KOR"),
               ("SUBLANG", "ENG"), ("DUMMY1", ""), ("KEYLOCK_ST", "1"), ("CUST_NM", "테스트 고객 & Co."),
               ("CUST_TAXREG", "123-45-67890")]
MODULE_ROWS = [[("PRD_CD", "015"), ("MODULE_CD", "A"), ("MOD_CNT", "3")],
               [("PRD_CD", "015"), ("MODULE_CD", "B"), ("MOD_CNT", "1")]]
MENU_ROWS = [[("EXE_NM", "Private1.exe")], [("EXE_NM", "Private2.dll")]]
NOTICE_ROW = [("DATE", "20080314093000"), ("TITLE", "긴급 공지"), ("POINT_MSG", "서버 점검 <안내> & 공지")]
URL_ROW = [("URL_ADDR", "{base}/MwUpdate/Tarvex")]
PATCH_ADDRESS = "{base}/MwUpdate/Tarvex/Patch"


def decode_history(encdata, pass_phrase):
    """Opens an upgrade-history envelope (Base64, then RC4); None when it cannot."""
    if not pass_phrase:
        return None
    try:
        return history_envelope.open_envelope(encdata, pass_phrase)[1]
    except history_envelope.EnvelopeError as e:
        print("history envelope not opened: %s" % e, file=sys.stderr)
        return None


def data_set(rows):
    out = ["<NewDataSet>"]
    for row in rows:
        out.append("<Table>")
        for name, value in row:
            out.append("<%s>%s</%s>" % (name, escape(value), name))
        out.append("</Table>")
    out.append("</NewDataSet>")
    return "".join(out)


class State:
    def __init__(self, server_dir, namespace, pass_phrase):
        self.lock = threading.Lock()
        self.server_dir = server_dir
        self.namespace = namespace
        self.pass_phrase = pass_phrase
        self.port = 0
        self.sequence = 0
        self.history_sequence = 0
        self.sticky_mode = None
        self.sticky_count = 0
        self.data = {}
        os.makedirs(os.path.join(server_dir, "requests"), exist_ok=True)

    def log_request(self, raw):
        # Under the lock: requests that arrive together share last.tmp.
        with self.lock:
            self.sequence += 1
            folder = os.path.join(self.server_dir, "requests")
            with open(os.path.join(folder, "%05d.bin" % self.sequence), "wb") as f:
                f.write(raw)
            tmp = os.path.join(folder, "last.tmp")
            with open(tmp, "wb") as f:
                f.write(raw)
            os.replace(tmp, os.path.join(folder, "last.bin"))

    def take_sticky_mode(self):
        with self.lock:
            if not self.sticky_mode:
                return None
            mode = self.sticky_mode
            if self.sticky_count > 0:
                self.sticky_count -= 1
                if self.sticky_count == 0:
                    self.sticky_mode = None
            return mode

    def record_history(self, operation, encdata):
        decoded = None
        try:
            decoded = decode_history(encdata, self.pass_phrase) if encdata is not None else None
        except Exception as e:  # a broken payload is recorded, not fatal
            print("history decode failed: %r" % e, file=sys.stderr)
        with self.lock:
            self.history_sequence += 1
            key = "H%06d" % self.history_sequence
            with open(os.path.join(self.server_dir, "history.log"), "a", encoding="utf-8") as f:
                f.write("%s\t%s\t%s\n" % (operation, encdata if encdata is not None else "(nil)",
                                          (decoded or "").replace("\r", "\\r").replace("\n", "\\n")))
        return key


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="%s" xmlns:xsi="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema">'
            '<soap:Body>%s</soap:Body></soap:Envelope>' % (SOAP_NS, XSI_NS, inner))


def fault_body(code, text):
    return envelope('<soap:Fault><faultcode>%s</faultcode><faultstring>%s</faultstring>'
                    '<faultactor>http://127.0.0.1/OstraDataService</faultactor>'
                    '<detail><message>%s</message></detail></soap:Fault>' % (code, escape(text), escape(text)))


def wsdl(namespace, location):
    types, messages, port_ops, binding_ops = [], [], [], []
    for name, (params, has_result) in OPERATIONS.items():
        seq = "".join('<s:element minOccurs="%d" maxOccurs="1" name="%s" type="s:%s"%s/>' %
                      (1 if typ == "int" else 0, p, typ, "" if typ == "int" else ' nillable="true"')
                      for p, typ in params)
        types.append('<s:element name="%s"><s:complexType><s:sequence>%s</s:sequence></s:complexType></s:element>'
                     % (name, seq))
        result = ('<s:element minOccurs="0" maxOccurs="1" name="%sResult" type="s:string"/>' % name
                  if has_result else "")
        types.append('<s:element name="%sResponse"><s:complexType><s:sequence>%s</s:sequence></s:complexType>'
                     '</s:element>' % (name, result))
        messages.append('<wsdl:message name="%sSoapIn"><wsdl:part name="parameters" element="tns:%s"/>'
                        '</wsdl:message>' % (name, name))
        messages.append('<wsdl:message name="%sSoapOut"><wsdl:part name="parameters" element="tns:%sResponse"/>'
                        '</wsdl:message>' % (name, name))
        port_ops.append('<wsdl:operation name="%s"><wsdl:input message="tns:%sSoapIn"/>'
                        '<wsdl:output message="tns:%sSoapOut"/></wsdl:operation>' % (name, name, name))
        binding_ops.append('<wsdl:operation name="%s"><soap:operation soapAction="%s/%s" style="document"/>'
                           '<wsdl:input><soap:body use="literal"/></wsdl:input>'
                           '<wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>'
                           % (name, namespace, name))
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<wsdl:definitions xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" '
            'xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:tns="%(ns)s" targetNamespace="%(ns)s" '
            'xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/">'
            '<wsdl:types><s:schema elementFormDefault="qualified" targetNamespace="%(ns)s">%(types)s'
            '</s:schema></wsdl:types>%(messages)s'
            '<wsdl:portType name="OstraDataServiceSoap">%(port)s</wsdl:portType>'
            '<wsdl:binding name="OstraDataServiceSoap" type="tns:OstraDataServiceSoap">'
            '<soap:binding transport="http://schemas.xmlsoap.org/soap/http"/>%(binding)s</wsdl:binding>'
            '<wsdl:service name="OstraDataService"><wsdl:port name="OstraDataServiceSoap" '
            'binding="tns:OstraDataServiceSoap"><soap:address location="%(loc)s"/></wsdl:port>'
            '</wsdl:service></wsdl:definitions>'
            % {"ns": namespace, "types": "".join(types), "messages": "".join(messages),
               "port": "".join(port_ops), "binding": "".join(binding_ops), "loc": escape(location)})


class BadRequest(Exception):
    pass


def read_request(sock):
    """Returns (raw bytes, method, path, headers dict lower-case, body)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise BadRequest("closed before the head")
        data += chunk
        if len(data) > 1 << 20:
            raise BadRequest("head too large")
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) != 3:
        raise BadRequest("bad request line")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    body = rest
    if "chunked" in headers.get("transfer-encoding", "").lower():
        while b"0\r\n\r\n" not in body:
            chunk = sock.recv(65536)
            if not chunk:
                break
            body += chunk
        raw_body, decoded = body, b""
        while True:
            size_line, _, raw_body = raw_body.partition(b"\r\n")
            size = int(size_line.split(b";")[0], 16)
            if size == 0:
                break
            decoded += raw_body[:size]
            raw_body = raw_body[size + 2:]
        raw = head + b"\r\n\r\n" + body
        body = decoded
    else:
        length = int(headers.get("content-length", "0") or 0)
        while len(body) < length:
            chunk = sock.recv(65536)
            if not chunk:
                raise BadRequest("body cut off")
            body += chunk
        raw = head + b"\r\n\r\n" + body
    return raw, parts[0], parts[1], headers, body


def parse_call(body):
    """(operation, {param: value or None}, [param names in order])."""
    root = ET.fromstring(body)
    soap_body = root.find("{%s}Body" % SOAP_NS)
    if soap_body is None or len(soap_body) == 0:
        raise BadRequest("no SOAP body")
    request = soap_body[0]
    operation = request.tag.split("}")[-1]
    params, order = {}, []
    for child in request:
        name = child.tag.split("}")[-1]
        nil = child.get("{%s}nil" % XSI_NS) in ("1", "true")
        params[name] = None if nil else (child.text or "")
        order.append(name)
    return operation, params, order


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.state = self.server.state
        self.request.settimeout(30)

    def send(self, data):
        try:
            self.request.sendall(data)
        except OSError:
            pass

    def answer(self, status, reason, body=b"", content_type="text/xml; charset=utf-8", extra=()):
        head = "HTTP/1.1 %d %s\r\n" % (status, reason)
        head += "Content-Type: %s\r\nContent-Length: %d\r\n" % (content_type, len(body))
        for h in extra:
            head += h + "\r\n"
        head += "Connection: close\r\n\r\n"
        self.send(head.encode("latin-1") + body)

    def handle(self):
        try:
            raw, method, target, headers, body = read_request(self.request)
        except (BadRequest, OSError, ValueError) as e:
            print("bad request: %s" % e, file=sys.stderr)
            return
        path, _, query = target.partition("?")
        if path.startswith("/_control/"):
            return self.control(method, path, body)
        path_mode = None
        m = re.match(r"^/_mode/([^/]+)(/.*)$", path)
        if m:
            path_mode, service_path = m.group(1), m.group(2)
        else:
            service_path = path
        if method == "GET" and query.lower() == "wsdl":
            location = "http://127.0.0.1:%d%s" % (self.state.port, path)
            return self.answer(200, "OK", wsdl(self.state.namespace, location).encode("utf-8"))
        if method != "POST":
            return self.answer(404, "Not Found", b"<html>not found</html>", "text/html")
        self.state.log_request(raw)
        try:
            operation, params, order = parse_call(body)
        except (ET.ParseError, BadRequest) as e:
            return self.answer(500, "Internal Server Error", fault_body("soap:Client", "bad request: %s" % e).encode())
        mode = path_mode
        if mode is None:
            for value in params.values():
                if value and value.startswith("mode:"):
                    mode = value[5:]
                    break
        if mode is None:
            mode = self.state.take_sticky_mode()
        self.soap(mode or "ok", operation, params, order, service_path, path)

    def control(self, method, path, body):
        if path == "/_control/mode" and method == "POST":
            words = body.decode().split()
            with self.state.lock:
                self.state.sticky_mode = words[0] if words else None
                self.state.sticky_count = int(words[1]) if len(words) > 1 else 1
            return self.answer(200, "OK", b"ok", "text/plain")
        if path == "/_control/data" and method == "POST":
            with self.state.lock:
                self.state.data = json.loads(body.decode("utf-8") or "{}")
            return self.answer(200, "OK", b"ok", "text/plain")
        if path == "/_control/reset":
            with self.state.lock:
                self.state.sticky_mode = None
                self.state.sticky_count = 0
                self.state.data = {}
            return self.answer(200, "OK", b"ok", "text/plain")
        if path == "/_control/last":
            try:
                with open(os.path.join(self.state.server_dir, "requests", "last.bin"), "rb") as f:
                    return self.answer(200, "OK", f.read(), "application/octet-stream")
            except OSError:
                return self.answer(404, "Not Found", b"", "text/plain")
        if path == "/_control/history":
            try:
                with open(os.path.join(self.state.server_dir, "history.log"), "rb") as f:
                    return self.answer(200, "OK", f.read(), "text/plain; charset=utf-8")
            except OSError:
                return self.answer(200, "OK", b"", "text/plain")
        return self.answer(404, "Not Found", b"", "text/plain")

    def result_text(self, operation, params):
        base = "http://127.0.0.1:%d" % self.state.port
        with self.state.lock:
            data = dict(self.state.data)
        if operation == "GetCurrentTimeOfServer":
            return SERVER_TIME
        if operation == "GetMwUpKeylock":
            return data_set([data.get("product", PRODUCT_ROW)])
        if operation == "Get_MW_UP_MODULE":
            return data_set(data.get("modules", MODULE_ROWS))
        if operation == "Get_MW_UP_MENU":
            return data_set(data.get("menu", MENU_ROWS))
        if operation == "GetPointMessage":
            return data_set([data.get("notice", NOTICE_ROW)])
        if operation == "Get_MW_UP_URL_ADDR":
            return data_set([[(k, v.replace("{base}", base)) for k, v in data.get("url", URL_ROW)]])
        if operation == "GetUpdatePatchAddress":
            return data.get("patch", PATCH_ADDRESS).replace("{base}", base)
        if operation.startswith("SetUpgradeHistory"):
            key = self.state.record_history(operation, params.get("encdata"))
            return key if operation == "SetUpgradeHistory1" else None
        return None

    def soap(self, mode, operation, params, order, service_path, path):
        ns = self.state.namespace
        if operation not in OPERATIONS:
            return self.answer(500, "Internal Server Error",
                               fault_body("soap:Client", "unknown operation %s" % operation).encode())
        has_result = OPERATIONS[operation][1]

        def response(result_xml, namespace=ns):
            return envelope('<%sResponse xmlns="%s">%s</%sResponse>'
                            % (operation, namespace, result_xml, operation)).encode("utf-8")

        def result_element(text):
            if not has_result:
                return ""
            if text is None:
                return '<%sResult xsi:nil="true"/>' % operation
            return "<%sResult>%s</%sResult>" % (operation, escape(text), operation)

        slow = re.match(r"^slow(?:-(\d+))?$", mode)
        if slow:
            time.sleep(min(int(slow.group(1) or 1500), 40000) / 1000.0)
            mode = "ok"
        if mode == "echo":
            text = "|".join("%s=%s" % (n, params[n]) if params[n] is not None else "%s!nil" % n for n in order)
            return self.answer(200, "OK", response(result_element(text)))
        if mode == "nil":
            return self.answer(200, "OK", response('<%sResult xsi:nil="true"/>' % operation if has_result else ""))
        if mode == "empty":
            return self.answer(200, "OK", response("<%sResult/>" % operation if has_result else ""))
        if mode == "fault":
            return self.answer(500, "Internal Server Error", fault_body("soap:Server", "Ostra test fault").encode())
        if mode == "fault200":
            return self.answer(200, "OK", fault_body("soap:Server", "Ostra test fault").encode())
        if mode == "badfault":
            return self.answer(500, "Internal Server Error", b"<html><body>Server Error</body></html>", "text/html")
        if mode == "notfound":
            return self.answer(404, "Not Found", b"<html><body>Not Found</body></html>", "text/html")
        if mode == "accepted":
            return self.answer(202, "Accepted")
        if mode == "malformed":
            return self.answer(200, "OK", response("<%sResult>broken" % operation))
        if mode == "dtd":
            body = ('<?xml version="1.0"?><!DOCTYPE soap:Envelope [<!ENTITY x "expanded">]>'
                    + envelope('<%sResponse xmlns="%s"><%sResult>&x;</%sResult></%sResponse>'
                               % (operation, ns, operation, operation, operation))[len('<?xml version="1.0" encoding="utf-8"?>'):])
            return self.answer(200, "OK", body.encode())
        if mode == "wrongns":
            return self.answer(200, "OK", response(result_element("x"), "http://other.example/ns"))
        if mode == "wrongresultns":
            foreign = result_element("x").replace("Result>", 'Result xmlns="http://other.example/ns">', 1)
            return self.answer(200, "OK", response(foreign))
        if mode == "never":
            try:  # hold the connection until the client gives up (bounded)
                while self.request.recv(4096):
                    pass
            except OSError:
                pass
            return
        if mode == "endlesscontinue":
            deadline = time.time() + 20  # interim answers without end, until the client gives up (bounded)
            try:
                while time.time() < deadline:
                    self.request.sendall(b"HTTP/1.1 100 Continue\r\n\r\n" * 64)
            except OSError:
                pass
            return
        if mode == "garbage":
            return self.send(b"hello there\r\n\r\n")
        if mode == "hugelength":
            return self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 99999999999\r\n\r\n<x>")
        if mode == "cutoff":
            return self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n<soap:Envelope")
        if mode == "hugechunk":
            return self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"FFFFFFFFFFFFFFFF\r\n<x>")
        if mode == "redirectloop":
            return self.answer(302, "Found", b"", extra=("Location: %s" % path,))
        if mode == "bounce":
            return self.answer(307, "Temporary Redirect", b"", extra=("Location: http://localhost:%d/_mode/redirect%s"
                                                                       % (self.state.port, service_path),))
        m = re.match(r"^redirect(?:-(\d+))?$", mode)
        if m:
            hops = int(m.group(1) or 1)
            location = service_path if hops <= 1 else "/_mode/redirect-%d%s" % (hops - 1, service_path)
            return self.answer(307, "Temporary Redirect", b"", extra=("Location: http://127.0.0.1:%d%s"
                                                                       % (self.state.port, location),))
        body = response(result_element(self.result_text(operation, params)))
        if mode == "chunked":
            head = b"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n"
            out = head
            for i in range(0, len(body), 7):
                piece = body[i:i + 7]
                out += b"%x;ext=1\r\n%s\r\n" % (len(piece), piece)
            self.send(out + b"0\r\nX-Trailer: done\r\n\r\n")
            return
        if mode == "close":
            return self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n"
                             + body)
        if mode == "continue":
            self.send(b"HTTP/1.1 100 Continue\r\n\r\n")
        self.answer(200, "OK", body)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--namespace", default=DEFAULT_NAMESPACE)
    parser.add_argument("--history-pass", default="")
    args = parser.parse_args()
    server_dir = os.path.dirname(os.path.abspath(args.port_file))
    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(server_dir, args.namespace, args.history_pass)
    server.state.port = server.server_address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.state.port))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
