#!/usr/bin/env python3
"""A local stand-in for the customer's update-management web service.

Started by the tests: binds 127.0.0.1 on a free port, writes the port to --port-file
and serves until killed.

  GET  /TarvexWebUpdater/UpdateManagementService.asmx?wsdl   the WSDL of every operation
  POST /TarvexWebUpdater/UpdateManagementService.asmx        a SOAP 1.1 call (document/literal)
  POST /_control/config    JSON merged into the configuration:
                           {"answers": {"Operation": "text"}}  the result text of an operation
                           {"answers": {"CheckUpdate:KIND": "text"}}  CheckUpdate's answer for one kind
                           {"delays": {"Operation": ms}}       wait before answering
                           {"faults": {"Operation": "text"}}   answer with a SOAP fault
                           {"booleans": ["true", "false"]}     how booleans are written
  POST /_control/reset     configuration, locks and logs back to the start
  GET  /_control/calls     the call log: one line per request, "WSDL" for a WSDL fetch,
                           else "Operation<TAB>name=value<TAB>..." (xsi:nil values as "name!nil")
  GET  /_control/locks     the locks, one line per kind: "KIND<TAB>flag<TAB>holder"

The service keeps a lock per kind ("DB", "WS") with its holder: GetUpdateState(holder)
is true when the DB lock is held by another holder; SetUpdateState(kind, holder, flag)
takes a free lock or one of its holder's (a lock of another holder is a fault) and
releases only its holder's; ClearUpdateState(holder) releases the holder's locks.
"""
import argparse
import json
import os
import socketserver
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler
from xml.sax.saxutils import escape

SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
NAMESPACE = "http://www.tarvex.example/TarvexWebUpdater"
SERVICE_PATH = "/TarvexWebUpdater/UpdateManagementService.asmx"

# name -> (parameters with their XML Schema types, result type or None)
OPERATIONS = {
    "GetDatabaseIP": ([], "string"),
    "SetUpdateUrl": ([("url", "string")], None),
    "GetUpdateState": ([("holder", "string")], "boolean"),
    "SetUpdateState": ([("kind", "string"), ("holder", "string"), ("flag", "boolean")], None),
    "CheckUpdate": ([("kind", "string"), ("modules", "string")], "string"),
    "DownloadFile": ([("type", "string"), ("remotePath", "string"), ("localPath", "string")], None),
    "InstallFile": ([("type", "string"), ("targetPath", "string"), ("modules", "string")], None),
    "ClearUpdateState": ([("holder", "string")], None),
    "ClearFile": ([("kind", "string")], None),
    "BackupDatabase": ([], None),
    "IsEnableBackupDatabase": ([("interval", "unsignedInt")], "boolean"),
    "CheckFreeSpaceDatabase": ([], "boolean"),
    "GetCustomerName": ([], "string"),
    "GetProductNumber": ([], "string"),
    "GetRegNumber": ([], "string"),
    "GetKeyLockNumber": ([], "string"),
    "GetDatabaseSpace": ([], "string"),
}

DEFAULT_ANSWERS = {
    "GetDatabaseIP": "10.1.2.3",
    "CheckUpdate": "",
    "IsEnableBackupDatabase": "false",
    "CheckFreeSpaceDatabase": "true",
    "GetCustomerName": "웹 고객",
    "GetProductNumber": "015",
    "GetRegNumber": "REG-7",
    "GetKeyLockNumber": "K-700",
    "GetDatabaseSpace": "<NewDataSet><Table><DRIVE>E</DRIVE><DBSIZE>300</DBSIZE><FREESPACE>9000</FREESPACE>"
                        "</Table></NewDataSet>",
}


class State:
    def __init__(self, folder):
        self.lock = threading.Lock()
        self.folder = folder
        self.reset()

    def reset(self):
        with self.lock:
            self.config = {"answers": {}, "delays": {}, "faults": {}, "booleans": ["true", "false"]}
            self.locks = {"DB": [False, ""], "WS": [False, ""]}
            open(os.path.join(self.folder, "calls.log"), "w").close()

    def log(self, line):
        with self.lock:
            with open(os.path.join(self.folder, "calls.log"), "a", encoding="utf-8") as f:
                f.write(line + "\n")


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" xmlns:xsi="%s">'
            '<soap:Body>%s</soap:Body></soap:Envelope>' % (SOAP_NS, XSI_NS, inner)).encode("utf-8")


def wsdl(location):
    types, messages, port_ops, binding_ops = [], [], [], []
    for name, (params, result) in OPERATIONS.items():
        seq = "".join('<s:element minOccurs="1" maxOccurs="1" name="%s" type="s:%s"/>' % (p, t) for p, t in params)
        types.append('<s:element name="%s"><s:complexType><s:sequence>%s</s:sequence></s:complexType></s:element>'
                     % (name, seq))
        out = ('<s:element minOccurs="0" maxOccurs="1" name="%sResult" type="s:%s"/>' % (name, result)
               if result else "")
        types.append('<s:element name="%sResponse"><s:complexType><s:sequence>%s</s:sequence></s:complexType>'
                     '</s:element>' % (name, out))
        messages.append('<wsdl:message name="%sSoapIn"><wsdl:part name="parameters" element="tns:%s"/></wsdl:message>'
                        '<wsdl:message name="%sSoapOut"><wsdl:part name="parameters" element="tns:%sResponse"/>'
                        '</wsdl:message>' % (name, name, name, name))
        port_ops.append('<wsdl:operation name="%s"><wsdl:input message="tns:%sSoapIn"/>'
                        '<wsdl:output message="tns:%sSoapOut"/></wsdl:operation>' % (name, name, name))
        binding_ops.append('<wsdl:operation name="%s"><soap:operation soapAction="%s/%s" style="document"/>'
                           '<wsdl:input><soap:body use="literal"/></wsdl:input>'
                           '<wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>'
                           % (name, NAMESPACE, name))
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<wsdl:definitions xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" '
            'xmlns:s="http://www.w3.org/2001/XMLSchema" xmlns:tns="%(ns)s" targetNamespace="%(ns)s" '
            'xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/">'
            '<wsdl:types><s:schema elementFormDefault="qualified" targetNamespace="%(ns)s">%(types)s'
            '</s:schema></wsdl:types>%(messages)s'
            '<wsdl:portType name="UpdateManagementServiceSoap">%(port)s</wsdl:portType>'
            '<wsdl:binding name="UpdateManagementServiceSoap" type="tns:UpdateManagementServiceSoap">'
            '<soap:binding transport="http://schemas.xmlsoap.org/soap/http"/>%(binding)s</wsdl:binding>'
            '<wsdl:service name="UpdateManagementService"><wsdl:port name="UpdateManagementServiceSoap" '
            'binding="tns:UpdateManagementServiceSoap"><soap:address location="%(loc)s"/></wsdl:port>'
            '</wsdl:service></wsdl:definitions>'
            % {"ns": NAMESPACE, "types": "".join(types), "messages": "".join(messages),
               "port": "".join(port_ops), "binding": "".join(binding_ops), "loc": escape(location)})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="text/xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def fault(self, text):
        self.reply(500, envelope('<soap:Fault><faultcode>soap:Server</faultcode><faultstring>%s</faultstring>'
                                 '</soap:Fault>' % escape(text)))

    def body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))

    def do_GET(self):
        state = self.server.state
        path, _, query = self.path.partition("?")
        if path == SERVICE_PATH and query.lower() == "wsdl":
            state.log("WSDL")
            location = "http://127.0.0.1:%d%s" % (self.server.server_address[1], SERVICE_PATH)
            return self.reply(200, wsdl(location).encode("utf-8"))
        if path == "/_control/calls":
            with open(os.path.join(state.folder, "calls.log"), "rb") as f:
                return self.reply(200, f.read(), "text/plain; charset=utf-8")
        if path == "/_control/locks":
            with state.lock:
                text = "".join("%s\t%d\t%s\n" % (k, 1 if v[0] else 0, v[1]) for k, v in sorted(state.locks.items()))
            return self.reply(200, text.encode("utf-8"), "text/plain; charset=utf-8")
        self.reply(404, b"not found", "text/plain")

    def do_POST(self):
        state = self.server.state
        body = self.body()
        if self.path == "/_control/reset":
            state.reset()
            return self.reply(200, b"ok", "text/plain")
        if self.path == "/_control/config":
            update = json.loads(body.decode("utf-8") or "{}")
            with state.lock:
                for key, value in update.items():
                    if isinstance(value, dict):
                        state.config.setdefault(key, {}).update(value)
                    else:
                        state.config[key] = value
            return self.reply(200, b"ok", "text/plain")
        if self.path != SERVICE_PATH:
            return self.reply(404, b"not found", "text/plain")
        try:
            request = ET.fromstring(body).find("{%s}Body" % SOAP_NS)[0]
        except (ET.ParseError, TypeError, IndexError):
            return self.fault("bad request")
        operation = request.tag.split("}")[-1]
        params = []
        for child in request:
            nil = child.get("{%s}nil" % XSI_NS) in ("1", "true")
            params.append((child.tag.split("}")[-1], None if nil else (child.text or "")))
        state.log("\t".join([operation] + ["%s!nil" % n if v is None else "%s=%s" % (n, v) for n, v in params]))
        if operation not in OPERATIONS:
            return self.fault("unknown operation %s" % operation)
        with state.lock:
            delay = state.config["delays"].get(operation, 0)
            fault = state.config["faults"].get(operation)
        if delay:
            time.sleep(delay / 1000.0)
        if fault is not None:
            return self.fault(fault)
        values = dict(params)
        try:
            result = self.perform(operation, values)
        except ValueError as e:
            return self.fault(str(e))
        kind = OPERATIONS[operation][1]
        inner = ""
        if kind:
            inner = "<%sResult>%s</%sResult>" % (operation, escape(result or ""), operation)
        self.reply(200, envelope('<%sResponse xmlns="%s">%s</%sResponse>' % (operation, NAMESPACE, inner, operation)))

    def perform(self, operation, values):
        state = self.server.state
        with state.lock:
            yes, no = state.config["booleans"]
            answers = state.config["answers"]
            answer = answers.get(operation, DEFAULT_ANSWERS.get(operation))
            if operation == "CheckUpdate":
                answer = answers.get("CheckUpdate:%s" % values.get("kind"), answer)
            locks = state.locks
            if operation == "GetUpdateState" and operation not in state.config["answers"]:
                flag, holder = locks["DB"]
                return yes if flag and holder != values.get("holder") else no
            if operation == "SetUpdateState":
                kind, holder = values.get("kind"), values.get("holder")
                if kind not in locks:
                    raise ValueError("unknown lock kind %s" % kind)
                take = values.get("flag") in ("true", "1")
                flag, current = locks[kind]
                if take:
                    if flag and current != holder:
                        raise ValueError("the %s lock is held by %s" % (kind, current))
                    locks[kind] = [True, holder]
                elif current == holder:
                    locks[kind] = [False, holder]
                return None
            if operation == "ClearUpdateState":
                for kind in locks:
                    if locks[kind][1] == values.get("holder"):
                        locks[kind][0] = False
                return None
        return answer


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    folder = os.path.dirname(os.path.abspath(args.port_file))
    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(folder)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
