#!/usr/bin/env python3
"""Checks a running storefront against what the EC store holds.

    storefront-check.py BASE HELD KIND

BASE is the storefront's address ("http://127.0.0.1:8470/"), HELD a file with
`nubra-ec --json` of the same store, KIND an EC kind. The JSON API lists exactly
the products HELD lists for KIND, with their names, prices and quantities; the
kind's list page is UTF-8 HTML naming each of them (escaped); every picture a
product has answers 200 with an image content type that fits its bytes, the
size the store holds, and validators for caching. Prints one line per product
checked; exit 0 when all holds, 1 (with the reason) when not.
"""

import html
import json
import sys
import urllib.parse
import urllib.request

TIMEOUT_SECONDS = 20

# The first bytes of each picture format and the content type it is served with.
SIGNATURES = [
    (b"\xff\xd8\xff", "image/jpeg"),
    (b"\x89PNG\r\n\x1a\n", "image/png"),
    (b"GIF8", "image/gif"),
    (b"BM", "image/bmp"),
]

# nubra-ec's field names (the listing's own).
NUMBER, NAME, PRICE, QUANTITY, LISTED = "產品編號", "品名規格", "售價", "上架數量", "上架"


def fail(message):
    print("storefront-check: " + message, file=sys.stderr)
    sys.exit(1)


def fetch(url):
    try:
        with urllib.request.urlopen(url, timeout=TIMEOUT_SECONDS) as answer:
            return answer.status, answer.headers, answer.read()
    except OSError as error:
        fail(f"{url}: {error}")


def expected_type(body):
    for signature, content_type in SIGNATURES:
        if body.startswith(signature):
            return content_type
    if body[:4] == b"RIFF" and body[8:12] == b"WEBP":
        return "image/webp"
    return None


def check_picture(base, address, size, what):
    status, headers, body = fetch(urllib.parse.urljoin(base, address))
    content_type = headers.get("Content-Type", "")
    if status != 200:
        fail(f"{what}: status {status}")
    if not content_type.startswith("image/") or content_type != expected_type(body):
        fail(f"{what}: served as {content_type!r}, its bytes are {expected_type(body)!r}")
    if len(body) != size:
        fail(f"{what}: {len(body)} bytes served, the store holds {size}")
    if not headers.get("ETag") or not headers.get("Last-Modified"):
        fail(f"{what}: no ETag or Last-Modified")
    return content_type


def main():
    if len(sys.argv) != 4:
        fail("usage: storefront-check.py BASE HELD KIND")
    base, held_file, kind = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(held_file, encoding="utf-8") as f:
        held = json.load(f)
    stored = {p[NUMBER]: p for p in held["products"] if p["kind"] == kind and p[LISTED]}
    if not stored:
        fail(f"the store lists no product of kind {kind}: nothing to compare")

    status, headers, body = fetch(urllib.parse.urljoin(base, f"api/kinds/{kind}/products"))
    if status != 200 or not headers.get("Content-Type", "").startswith("application/json"):
        fail(f"the product API answered {status} {headers.get('Content-Type')!r}")
    served = {p["product"]: p for p in json.loads(body.decode("utf-8"))["products"]}
    if set(served) != set(stored):
        fail(f"the API lists {sorted(served)}, the store {sorted(stored)}")

    status, headers, page = fetch(urllib.parse.urljoin(base, f"kind/{kind}/"))
    if status != 200 or headers.get("Content-Type") != "text/html; charset=utf-8":
        fail(f"the list page answered {status} {headers.get('Content-Type')!r}")
    page = page.decode("utf-8")

    for number, row in sorted(stored.items()):
        product = served[number]
        for field, key in ((NAME, "name"), (PRICE, "price"), (QUANTITY, "quantity")):
            if product[key] != row[field]:
                fail(f"{number}: {key} {product[key]!r} served, {row[field]!r} stored")
        if html.escape(row[NAME], quote=False) not in page:
            fail(f"{number}: the list page does not show {row[NAME]!r}")
        types = []
        for role in ("small", "large"):
            address = (product["pictures"] or {}).get(role)
            size = row.get(f"{role}_size") or 0
            if size and not address:
                fail(f"{number}: the store holds a {role} picture, the API names none")
            if address:
                types.append(check_picture(base, address, size, f"{number} {role} picture"))
        print(f"storefront: {number} {row[NAME]} listed, pictures {' '.join(types) or 'none'}")


if __name__ == "__main__":
    main()
