#!/usr/bin/env python3
"""Prepares the demo's update server, product database and data service (scripts/demo.sh).

usage: prepare.py --root DIR --update-address URL --standin DIR --ostra URL --patch-address URL
                  [--wsdl FILE]

--root DIR         the served root of the update server (tests/engine/update_server.py);
--update-address URL
                   the product's update-server address on it. The folder of its path
                   below the root gets the module catalogs A, B and COMMON, the private catalog PRIVATE, the
                   product files below UserFolder/ (stamped with their catalog dates),
                   the script catalogs Script.xml and Script.ini and three SQL scripts;
                   the served root's _faults.json slows two requests down so that the
                   search and the progress window stay up long enough to be seen.
--standin DIR      the SQL Server stand-in's folder (tests/sqlserver_standin): emptied,
                   then the product database MWTARVEX with its configuration row SDBCFG
                   (customer KL-1001).
--ostra URL        the data-service double (tests/base_net/ostra_service.py): told to answer
                   --update-address as the update-server address and --patch-address as
                   the self-patcher's address.
--wsdl FILE        where to write the double's OstraDataService.wsdl (the updater reads
                   it from its program folder).
Prints one line per thing it made.
"""
import argparse
import json
import os
import random
import shutil
import sqlite3
import time
import urllib.parse
import urllib.request

# The product files: (catalog, name, folder below the install folder, content).
FILES = [
    ("A", "Ledger.txt", "", "General ledger forms, version 2.\r\n"),
    ("B", "Stock.txt", "forms", "Stock forms, version 2.\r\n"),
    ("COMMON", "Manual.chm", "help", None),  # large: the progress window shows it arriving
    ("PRIVATE", "Private1.exe", "", "This customer's own report program.\r\n"),
]
STAMP = "2008-03-14 09:05"
MANUAL_SIZE = 192 * 1024

# Script catalog: A is a module of the database, B folds into L (so the
# database gets XAT and XLT, not XBT).
SCRIPTS = [
    ("XAT20080301.SQL", "CREATE TABLE LEDGER_ACCOUNT (ID INTEGER, NAME VARCHAR(40))\r\nGO\r\n"
                        "INSERT INTO LEDGER_ACCOUNT VALUES (1, 'Cash')\r\nGO\r\n"
                        "INSERT INTO LEDGER_ACCOUNT VALUES (2, 'Bank')\r\n"),
    ("XLT20080302.SQL", "CREATE TABLE STOCK_ITEM (ID INTEGER, NAME VARCHAR(40))\r\n"),
    ("XBT20080301.SQL", "CREATE TABLE STOCK_MOVE (ID INTEGER)\r\n"),
]
SCRIPT_INI = "[DATE]\r\n20080301=1\r\n20080302=1\r\n"

DATABASE = "MWTARVEX"
SDBCFG_COLUMNS = ("PRD_CD", "CON_CD", "DB_FG", "VER_FG", "SIN_FG", "CUR_CD", "CUR_TY", "SETUP_DT", "DUMMY1",
                  "DUMMY2", "LEVEL_CD", "TEMP_CD", "SUMMTD_FG", "XP_FG", "REG_NB", "PASS_CD", "CUST_CD",
                  "SUBLANG", "FSTLANG", "MOD_CNT", "MOD_CNT_ENC", "KEY_LOCK_NB", "KEY_LOCK_DT", "MOD_DT",
                  "PATCH_VER_FG", "CUST_NM", "CVT_CHK")
SDBCFG_ROW = ("015", "KR02", "1", "1", "1", "KRW", "1", "2008-01-01 00:00:00", "", "", "1", "", "0", "0", "REG-77",
              "", "C-9", "JPN", "KOR", "3", "", "KL-1001", "2008-01-01 00:00:00", "2008-01-01 00:00:00", "0",
              "Customer", 0)


def catalog_xml(rows):
    out = ['<?xml version="1.0" encoding="utf-8"?>', "<catalog>"]
    for name, path, size in rows:
        out += ['  <fileinfo name="%s">' % name, "    <folderType>0</folderType>", "    <version>2</version>",
                "    <path>%s</path>" % path, "    <date>%s</date>" % STAMP, "    <size>%d</size>" % size,
                "  </fileinfo>"]
    return "\r\n".join(out + ["</catalog>", ""])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode("utf-8") if isinstance(data, str) else data)


def publish_site(site):
    shutil.rmtree(site, ignore_errors=True)
    stamp = time.mktime(time.strptime(STAMP, "%Y-%m-%d %H:%M"))
    catalogs = {}
    for catalog, name, folder, text in FILES:
        data = text.encode("utf-8") if text is not None else random.Random(15).randbytes(MANUAL_SIZE)
        target = os.path.join(site, "UserFolder", folder, name)
        write(target, data)
        os.utime(target, (stamp, stamp))
        catalogs.setdefault(catalog, []).append((name, folder, len(data)))
    for catalog, rows in catalogs.items():
        write(os.path.join(site, catalog + ".xml"), catalog_xml(rows))
    entries = "".join('<fileinfo name="%s"><folderType>60</folderType></fileinfo>\r\n' % name
                      for name, _ in SCRIPTS)
    write(os.path.join(site, "Script.xml"), '<?xml version="1.0"?>\r\n<catalog>\r\n%s</catalog>\r\n' % entries)
    write(os.path.join(site, "Script.ini"), SCRIPT_INI)
    for name, text in SCRIPTS:
        write(os.path.join(site, "SpecialFolder", "60", "Script", name), text)
    print("update server: catalogs %s, %d product files, %d SQL scripts in %s"
          % (", ".join(sorted(catalogs)), len(FILES), len(SCRIPTS), site))


def write_faults(root, site_path):
    # The served root's faults: the first fetch of catalog A waits 3 s (the
    # search window), the manual arrives in 8 KiB pieces (the progress window).
    faults = {
        "/%s/A.xml.zip" % site_path: {"hold": 3, "times": 1},
        "/%s/UserFolder/help/Manual.chm.zip" % site_path: {"throttle": {"chunk": 8192, "delay": 0.12}},
    }
    write(os.path.join(root, "_faults.json"), json.dumps(faults, indent=1))


def create_database(standin):
    shutil.rmtree(standin, ignore_errors=True)
    os.makedirs(standin)
    with sqlite3.connect(os.path.join(standin, DATABASE.lower() + ".db")) as db:
        db.execute("CREATE TABLE SDBCFG (%s)" % ", ".join(
            c + (" INTEGER" if c == "CVT_CHK" else " TEXT") for c in SDBCFG_COLUMNS))
        db.execute("INSERT INTO SDBCFG VALUES (%s)" % ", ".join("?" * len(SDBCFG_ROW)), SDBCFG_ROW)
    print("database: %s (SDBCFG: customer KL-1001, product 015) in %s" % (DATABASE, standin))


def call(url, body=None):
    request = urllib.request.Request(url, data=body, method="POST" if body is not None else "GET")
    with urllib.request.urlopen(request, timeout=10) as answer:
        return answer.read()


def configure_data_service(ostra, update_address, patch_address, wsdl):
    call(ostra + "/_control/reset", b"")
    data = {"url": [["URL_ADDR", update_address]], "patch": patch_address}
    call(ostra + "/_control/data", json.dumps(data).encode("utf-8"))
    print("data service: update server %s, patch address %s" % (update_address, patch_address))
    if wsdl:
        write(wsdl, call(ostra + "/OstraDataService/OstraDataService.asmx?wsdl"))
        print("OstraDataService.wsdl of the data service: %s" % wsdl)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--ostra", required=True)
    parser.add_argument("--update-address", required=True)
    parser.add_argument("--patch-address", required=True)
    parser.add_argument("--wsdl")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    path = urllib.parse.urlparse(args.update_address).path.strip("/")
    publish_site(os.path.join(root, path))
    write_faults(root, path)
    create_database(os.path.abspath(args.standin))
    configure_data_service(args.ostra.rstrip("/"), args.update_address, args.patch_address, args.wsdl)


if __name__ == "__main__":
    main()
