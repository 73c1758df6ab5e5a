"""Reads a book catalogue with arbo.etree and prints what it finds.

usage: catalog.py [FILE]
"""
import sys

from arbo import etree

DC = "{http://purl.org/dc/elements/1.1/}"


def main(argv):
    path = argv[1] if len(argv) > 1 else "examples/catalog.xml"
    tree = etree.parse(path, etree.XMLParser(remove_blank_text=True))
    root = tree.getroot()
    print("catalogue updated %s, %d books" % (root.get("updated"), len(root.findall("book"))))
    total = 0.0
    for book in root.iter("book"):
        title = book.findtext(DC + "title")
        price = float(book.findtext("price"))
        stock = int(book.findtext("stock"))
        total += price * stock
        state = "in stock: %d" % stock if stock else "sold out"
        print((u"  %s  %-28s %-16s %6.2f  %s" % (
            book.get("id"), title, book.findtext(DC + "creator"), price, state)).encode("utf-8"))
    print("stock value: %.2f EUR" % total)

    # Mark the sold-out books and show the changed document.
    for book in root.iter("book"):
        if book.findtext("stock") == "0":
            book.set("status", "sold-out")
    print(etree.tostring(root, pretty_print=True, encoding="utf-8"))


if __name__ == "__main__":
    main(sys.argv)
