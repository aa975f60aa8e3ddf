#!/usr/bin/env python3
"""Checks that an S3-compatible server replaces objects in one step.

    s3-consistency.py <endpoint> <bucket>

Writers replace one key with bodies of different sizes while readers and a copier read it: every
read must be one whole body with its own ETag. Then a PUT whose body ends before its declared
length must store nothing. Prints one line per finding and exits 1 if there was any.
"""
import hashlib
import socket
import sys
import threading
import time
import urllib.parse

import botocore.session
from botocore.config import Config

endpoint, bucket = sys.argv[1], sys.argv[2]
client = botocore.session.get_session().create_client(
    "s3", region_name="us-east-1", endpoint_url=endpoint,
    aws_access_key_id="S3RVER", aws_secret_access_key="S3RVER",
    config=Config(s3={"addressing_style": "path"}, max_pool_connections=16, retries={"max_attempts": 1}))

bodies = [(b"<%d>" % i) * (20000 + i * 37) for i in range(6)]
whole = {body: hashlib.md5(body).hexdigest() for body in bodies}
findings = []
client.put_object(Bucket=bucket, Key="race", Body=bodies[0])
writing = threading.Event()
writing.set()


def writer(body):
    for _ in range(12):
        client.put_object(Bucket=bucket, Key="race", Body=body)


def check(key):
    try:
        answer = client.get_object(Bucket=bucket, Key=key)
        body = answer["Body"].read()
    except Exception as error:  # a body shorter than its Content-Length, among others
        findings.append(f"{key}: a read failed: {error}")
        return
    if body not in whole:
        findings.append(f"{key}: a read got {len(body)} bytes that no write sent")
    elif answer["ETag"].strip('"') != whole[body]:
        findings.append(f"{key}: a read got one write's bytes with another's ETag")


def reader():
    while writing.is_set():
        check("race")


def copier():
    while writing.is_set():
        client.copy_object(Bucket=bucket, Key="race-copy", CopySource={"Bucket": bucket, "Key": "race"})
        check("race-copy")


writers = [threading.Thread(target=writer, args=(body,)) for body in bodies[1:]]
others = [threading.Thread(target=reader) for _ in range(4)] + [threading.Thread(target=copier)]
for thread in writers + others:
    thread.start()
for thread in writers:
    thread.join()
writing.clear()
for thread in others:
    thread.join()

# A body cut short: the request declares 100,000 bytes, sends 10 and closes.
url = urllib.parse.urlparse(client.generate_presigned_url(
    "put_object", Params={"Bucket": bucket, "Key": "cut-short"}, ExpiresIn=60))
with socket.create_connection((url.hostname, url.port)) as connection:
    connection.sendall(f"PUT {url.path}?{url.query} HTTP/1.1\r\nHost: {url.netloc}\r\n"
                       "Content-Length: 100000\r\n\r\n".encode() + b"x" * 10)
    time.sleep(0.2)
deadline = time.time() + 1
while time.time() < deadline:
    try:
        stored = client.head_object(Bucket=bucket, Key="cut-short")
        findings.append(f"a body cut short was stored ({stored['ContentLength']} bytes)")
        break
    except client.exceptions.ClientError:
        time.sleep(0.1)

for finding in findings[:10]:
    print(finding)
print(f"{len(findings)} findings")
sys.exit(1 if findings else 0)
