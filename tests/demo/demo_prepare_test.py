#!/usr/bin/env python3
"""Checks the demo's preparation (demo/prepare.py) against the doubles it feeds.

The demo's run depends on agreements that nothing else checks: every catalog
row has its archive on the server, stamped with the catalog's date; the two
slowed-down requests name files that exist (a fault on a missing path would
do nothing); the product database carries the customer the data service
answers for; and the data-service double answers the demo's addresses.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import sqlite3
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
PREPARE = os.path.join(TOP, "demo", "prepare.py")
OSTRA = os.path.join(TOP, "tests", "base_net", "ostra_service.py")


def soap_result(base, operation, body=""):
    envelope = ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope '
                'xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>'
                '<%s xmlns="http://www.tarvex.example/base/ostra">%s</%s></soap:Body></soap:Envelope>'
                % (operation, body, operation))
    request = urllib.request.Request(base + "/OstraDataService/OstraDataService.asmx", data=envelope.encode(),
                                     headers={"Content-Type": "text/xml; charset=utf-8",
                                              "SOAPAction": '"http://www.tarvex.example/base/ostra/%s"' % operation})
    with urllib.request.urlopen(request, timeout=10) as answer:
        document = ET.fromstring(answer.read())
    for element in document.iter():
        if element.tag.endswith("Result"):
            return element.text or ""
    return ""


class DemoPrepareTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        folder = cls.temp.name
        os.makedirs(os.path.join(folder, "ostra"))
        port_file = os.path.join(folder, "ostra", "port")
        cls.ostra = subprocess.Popen([sys.executable, OSTRA, "--port-file", port_file])
        deadline = time.time() + 10
        while not (os.path.exists(port_file) and os.path.getsize(port_file) > 0):
            if cls.ostra.poll() is not None or time.time() > deadline:
                raise RuntimeError("the data-service double did not start")
            time.sleep(0.05)
        with open(port_file) as f:
            cls.base = "http://127.0.0.1:%s" % f.read().strip()
        cls.root = os.path.join(folder, "root")
        cls.standin = os.path.join(folder, "standin")
        cls.wsdl = os.path.join(folder, "program", "OstraDataService.wsdl")
        cls.output = subprocess.run(
            [sys.executable, PREPARE, "--root", cls.root, "--update-address", "http://127.0.0.1:1/MwUpdate/Tarvex",
             "--standin", cls.standin, "--ostra", cls.base, "--patch-address", "http://127.0.0.1:2",
             "--wsdl", cls.wsdl], check=True, capture_output=True, text=True).stdout

    @classmethod
    def tearDownClass(cls):
        cls.ostra.terminate()
        cls.ostra.wait(10)
        cls.temp.cleanup()

    def test_every_catalog_row_has_its_file_with_the_catalogs_date(self):
        site = os.path.join(self.root, "MwUpdate", "Tarvex")
        rows = 0
        for catalog in ("A", "B", "COMMON", "PRIVATE"):
            for entry in ET.parse(os.path.join(site, catalog + ".xml")).iter("fileinfo"):
                rows += 1
                path = os.path.join(site, "UserFolder", entry.findtext("path"), entry.get("name"))
                self.assertTrue(os.path.isfile(path), path)
                stamp = time.strftime("%Y-%m-%d %H:%M", time.localtime(os.path.getmtime(path)))
                self.assertEqual(entry.findtext("date"), stamp, path)
                self.assertEqual(int(entry.findtext("size")), os.path.getsize(path), path)
        self.assertEqual(4, rows)
        # The script catalog lists each script once, each one published.
        names = [e.get("name") for e in ET.parse(os.path.join(site, "Script.xml")).iter("fileinfo")]
        self.assertEqual(3, len(set(names)))
        with open(os.path.join(site, "Script.ini")) as f:
            dates = f.read()
        for name in names:
            self.assertTrue(os.path.isfile(os.path.join(site, "SpecialFolder", "60", "Script", name)), name)
            self.assertTrue(re.search(r"\b%s=1\b" % name[3:11], dates), name)

    def test_the_slowed_requests_name_served_files(self):
        with open(os.path.join(self.root, "_faults.json")) as f:
            faults = json.load(f)
        self.assertEqual(2, len(faults))
        for path in faults:
            self.assertTrue(path.startswith("/MwUpdate/Tarvex/") and path.endswith(".zip"), path)
            self.assertTrue(os.path.isfile(os.path.join(self.root, path.lstrip("/")[:-4])), path)

    def test_the_database_carries_the_customer_of_the_data_service(self):
        with sqlite3.connect(os.path.join(self.standin, "mwtarvex.db")) as db:
            rows = db.execute("SELECT KEY_LOCK_NB, PRD_CD FROM SDBCFG").fetchall()
        self.assertEqual([("KL-1001", "015")], rows)
        self.assertEqual(["mwtarvex.db"], os.listdir(self.standin))

    def test_the_data_service_answers_the_demos_addresses(self):
        self.assertIn("<URL_ADDR>http://127.0.0.1:1/MwUpdate/Tarvex</URL_ADDR>",
                      soap_result(self.base, "Get_MW_UP_URL_ADDR", "<keylock>KL-1001</keylock><product>015</product>"))
        self.assertEqual("http://127.0.0.1:2", soap_result(self.base, "GetUpdatePatchAddress", "<product>015</product>"))
        with open(self.wsdl) as f:
            self.assertIn(self.base + "/OstraDataService/OstraDataService.asmx", f.read())


if __name__ == "__main__":
    unittest.main()
