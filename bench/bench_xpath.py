"""XPath and XML Schema validation: arbo.etree against libxml2 from C.

In one run, as ratios of medians over --repeat rounds:

  compiled    a compiled XPath called on each of 10,000 small documents,
              against root.xpath() with the same text (compiling each time);
              the figure is xpath() time / compiled time (at least 2 wanted)
  query       root.xpath('//record[price > 50]') over a --size-mb MiB
              records document (the list of proxies included), against
              xpath_baseline compiling and evaluating it (at most 1.2 wanted)
  validate    XMLSchema.validate() of that document against xpath_baseline's
              xmlSchemaValidateDoc with the same schema (at most 1.2 wanted)

The documents are parsed before the clock starts.  Runs under Python 2.7;
started by another interpreter it re-runs itself under 2.7 the way
bench_etree.py finds one.
"""
from __future__ import division, print_function

import argparse
import json
import os
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH_DIR)

from bench_etree import ensure_python27, format_table, make_monotonic_clock, median, timed_once  # noqa: E402
from bench_iterparse import write_document  # noqa: E402

QUERY = '//record[price > 50]'
SMALL = ('<records><record id="r1"><name>a</name><price>%d.50</price><qty>3</qty></record>'
         '<record id="r2"><name>b</name><price>7</price><qty>1</qty></record></records>')
SCHEMA = """<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="records">
    <xs:complexType><xs:sequence>
      <xs:element name="record" minOccurs="0" maxOccurs="unbounded">
        <xs:complexType>
          <xs:sequence>
            <xs:element name="name" type="xs:string"/>
            <xs:element name="price" type="xs:decimal"/>
            <xs:element name="qty" type="xs:positiveInteger"/>
            <xs:element name="note" type="xs:string"/>
          </xs:sequence>
          <xs:attribute name="id" type="xs:ID" use="required"/>
        </xs:complexType>
      </xs:element>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
"""


def baseline(program, mode, path, repeat, argument):
    out = subprocess.check_output([program, mode, path, str(repeat), argument])
    return json.loads(out.decode())


def main():
    ensure_python27(__file__)
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--size-mb', type=float, default=50)
    parser.add_argument('--documents', type=int, default=10000)
    parser.add_argument('--repeat', type=int, default=5)
    parser.add_argument('--build-dir', default=os.path.join(os.path.dirname(BENCH_DIR), 'build'))
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), 'python'))
    from arbo import etree
    program = os.path.join(args.build_dir, 'bench', 'xpath_baseline')
    clock = make_monotonic_clock()

    small = [etree.fromstring(SMALL % (i % 100)) for i in range(args.documents)]
    compiled_expr = etree.XPath(QUERY)
    compiled, uncompiled = [], []
    for _ in range(args.repeat):
        compiled.append(timed_once(clock, lambda: [compiled_expr(d) for d in small])[0])
        uncompiled.append(timed_once(clock, lambda: [d.xpath(QUERY) for d in small])[0])

    tmp = tempfile.mkdtemp()
    path = os.path.join(tmp, 'records.xml')
    schema_path = os.path.join(tmp, 'records.xsd')
    try:
        write_document(path, int(args.size_mb * 1024 * 1024))
        with open(schema_path, 'w') as f:
            f.write(SCHEMA)
        root = etree.parse(path).getroot()
        schema = etree.XMLSchema(file=schema_path)
        queries, validations, found = [], [], 0
        for _ in range(args.repeat):
            seconds, result = timed_once(clock, lambda: root.xpath(QUERY))
            queries.append(seconds)
            found = len(result)
            del result
            seconds, valid = timed_once(clock, lambda: schema.validate(root))
            if not valid:
                raise SystemExit('the document does not validate: %s' % schema.error_log)
            validations.append(seconds)
        c_query = baseline(program, 'xpath', path, args.repeat, QUERY)
        c_validate = baseline(program, 'xsd', path, args.repeat, schema_path)
        if c_query['result'] != found or c_validate['result'] != 0:
            raise SystemExit('libxml2 disagrees: %r %r (arbo found %d)' % (c_query, c_validate, found))
    finally:
        for name in (path, schema_path):
            if os.path.exists(name):
                os.unlink(name)
        os.rmdir(tmp)

    rows = [
        ['compiled XPath, %d documents' % args.documents, '%.4f' % median(compiled),
         '%.4f' % median(uncompiled), '%.2f' % (median(uncompiled) / median(compiled))],
        ['%s, %g MiB (%d found)' % (QUERY, args.size_mb, found), '%.4f' % median(queries),
         '%.4f' % median(c_query['seconds']), '%.2f' % (median(queries) / median(c_query['seconds']))],
        ['XMLSchema.validate, %g MiB' % args.size_mb, '%.4f' % median(validations),
         '%.4f' % median(c_validate['seconds']), '%.2f' % (median(validations) / median(c_validate['seconds']))],
    ]
    print(format_table(['measure', 'arbo s', 'against s', 'ratio'], rows))
    print('against: xpath() with the same text for the first row (ratio: how many times faster '
          'compiled is), libxml2 from C for the others (ratio: arbo / libxml2).')


if __name__ == '__main__':
    main()
