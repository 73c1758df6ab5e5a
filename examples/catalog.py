"""Reads a book catalogue with arbo.reify: leaves are used as the values
they hold, new values are written back, and a small order document is
built with E, annotated and read back with its types.

usage: catalog.py [FILE]
"""
import sys

from arbo import etree, reify
from arbo.reify import E

DC = "{http://purl.org/dc/elements/1.1/}"


def write(text):
    """Writes text and a newline to standard output, in UTF-8 on Python 2
    and 3 alike."""
    out = getattr(sys.stdout, "buffer", sys.stdout)   # 3.x: the bytes under its text stream
    out.write(text.encode("utf-8") + b"\n")


def show(element):
    write(etree.tostring(element, pretty_print=True, encoding="utf-8").rstrip().decode("utf-8"))


def main(argv):
    path = argv[1] if len(argv) > 1 else "examples/catalog.xml"
    catalog = reify.parse(path).getroot()
    write("catalogue updated %s, %d books" % (catalog.get("updated"), len(catalog.book)))

    # Reading: price is a FloatElement, stock an IntElement; both compute
    # like the numbers their text holds.
    total = 0.0
    for book in catalog.book:
        total += book.price * book.stock
        state = "in stock: %d" % book.stock if book.stock else "sold out"
        write(u"  %s  %-28s %-16s %6.2f  %s" % (
            book.get("id"), book[DC + "title"], book[DC + "creator"], book.price, state))
    write("stock value: %.2f EUR" % total)

    # Writing: one copy of each book in stock is sold, and what the rest is
    # worth goes into a new child.  Assigned values are written as text,
    # with their type.
    sold = [book for book in catalog.book if book.stock]
    for book in sold:
        book.stock -= 1
        book.value = book.price * book.stock
    write("after the sale: %d books in stock, worth %.2f EUR" % (
        sum(book.stock for book in catalog.book), sum(book.value for book in sold)))

    # Building: the order for the books sold.
    order = E.order(
        E.customer("Ada Lindqvist", number="17"),
        *[E.line(E.book(book.get("id")), E.quantity(1), E.price(book.price.pyval)) for book in sold])
    order.total = sum(line.price * line.quantity for line in order.line)
    order.paid = False

    # Annotating: every leaf of the catalogue now records its type, so a
    # parse of the text gives the same classes without guessing.
    reify.annotate(catalog)
    etree.cleanup_namespaces(order)
    write("\nthe order:")
    show(order)
    again = reify.fromstring(etree.tostring(order))
    write("read back: %d lines, total %s (%s), paid: %s (%s)" % (
        len(again.line), again.total, type(again.total).__name__, again.paid, type(again.paid).__name__))

    write("\nthe catalogue, annotated:")
    show(catalog)


if __name__ == "__main__":
    main(sys.argv)
