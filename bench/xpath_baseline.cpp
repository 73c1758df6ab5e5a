// libxml2 alone, running an XPath expression or an XML Schema validation on
// a document parsed the way arbo.etree parses it, so that bench_xpath.py can
// tell what arbo adds on top of the library.
//
//   xpath_baseline xpath FILE REPEAT EXPR     seconds of each compile and evaluation
//   xpath_baseline xsd   FILE REPEAT SCHEMA   seconds of each validation of the document
//
// Each mode prints one line of JSON on stdout.  Only the library calls are
// timed: reading and parsing the files happen outside the clock.
#include "baseline.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

unsigned long reported = 0;
void count_error(void *, ErrorPtr) { ++reported; }

void print_seconds(const std::vector<double> &seconds, long result) {
    std::printf("{\"seconds\": [");
    for (size_t i = 0; i < seconds.size(); i++) std::printf("%s%.6f", i ? ", " : "", seconds[i]);
    std::printf("], \"result\": %ld, \"errors\": %lu}\n", result, reported);
}

int run_xpath(xmlDoc *doc, int repeat, const char *expr) {
    std::vector<double> seconds;
    long count = 0;
    for (int i = 0; i < repeat; i++) {
        auto start = std::chrono::steady_clock::now();
        xmlXPathContext *ctx = xmlXPathNewContext(doc);
        ctx->node = xmlDocGetRootElement(doc);
        xmlXPathObject *res = xmlXPathEvalExpression(BAD_CAST expr, ctx);
        seconds.push_back(seconds_since(start));
        if (!res) return 1;
        count = res->nodesetval ? res->nodesetval->nodeNr : 0;
        xmlXPathFreeObject(res);
        xmlXPathFreeContext(ctx);
    }
    print_seconds(seconds, count);
    return 0;
}

int run_xsd(xmlDoc *doc, int repeat, const char *schema_path) {
    xmlDoc *schema_doc = xmlReadFile(schema_path, nullptr, kParseOptions);
    xmlSchemaParserCtxt *pctxt = schema_doc ? xmlSchemaNewDocParserCtxt(schema_doc) : nullptr;
    xmlSchema *schema = pctxt ? xmlSchemaParse(pctxt) : nullptr;
    if (!schema) return 1;
    std::vector<double> seconds;
    int rc = 0;
    for (int i = 0; i < repeat; i++) {
        auto start = std::chrono::steady_clock::now();
        xmlSchemaValidCtxt *vctxt = xmlSchemaNewValidCtxt(schema);
        xmlSchemaSetValidStructuredErrors(vctxt, count_error, nullptr);
        rc = xmlSchemaValidateDoc(vctxt, doc);
        xmlSchemaFreeValidCtxt(vctxt);
        seconds.push_back(seconds_since(start));
    }
    print_seconds(seconds, rc);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(pctxt);
    xmlFreeDoc(schema_doc);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5 || (std::strcmp(argv[1], "xpath") != 0 && std::strcmp(argv[1], "xsd") != 0)) {
        std::fprintf(stderr, "usage: xpath_baseline xpath|xsd FILE REPEAT EXPR|SCHEMA\n");
        return 2;
    }
    xmlInitParser();
    xmlSetStructuredErrorFunc(nullptr, count_error);
    xmlDoc *doc = xmlReadFile(argv[2], nullptr, kParseOptions);
    if (!doc) {
        std::fprintf(stderr, "cannot parse %s\n", argv[2]);
        return 1;
    }
    int repeat = std::atoi(argv[3]);
    int rc = std::strcmp(argv[1], "xpath") == 0 ? run_xpath(doc, repeat, argv[4]) : run_xsd(doc, repeat, argv[4]);
    xmlFreeDoc(doc);
    if (rc) std::fprintf(stderr, "%s failed\n", argv[1]);
    return rc;
}
