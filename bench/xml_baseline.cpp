// libxml2 alone, parsing and serialising a document the way arbo.etree does,
// so that bench_etree.py can tell what arbo adds on top of the library.
//
//   xml_baseline parse  FILE REPEAT             seconds of each xmlReadMemory
//   xml_baseline dump   FILE REPEAT [ENCODING]  seconds of each xmlDocDumpMemory[Enc]
//   xml_baseline memory FILE                    resident memory around one parse
//
// Each mode prints one line of JSON on stdout. Only the library call is timed:
// reading the file and freeing the results happen outside the clock.
#include "baseline.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlversion.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// arbo collects errors through a structured handler; with one installed libxml2
// reports through the same path (and prints nothing).
void count_error(void *user, ErrorPtr) { ++*static_cast<unsigned long *>(user); }

unsigned long parse_errors = 0;

bool read_file(const char *path, std::string &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// glibc consolidates freed chunks lazily, inside the next large malloc: without
// this the next timed run would pay for freeing the previous tree.
void settle_heap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

xmlDocPtr parse(const std::string &data) {
    return xmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                         kParseOptions);
}

// Fails loudly rather than timing a parse that did nothing.
int report_parse_failure() {
    std::fprintf(stderr, "xml_baseline: parse failed (%lu errors)\n", parse_errors);
    return 1;
}

void print_seconds(const std::vector<double> &seconds) {
    std::printf("\"seconds\": [");
    for (size_t i = 0; i < seconds.size(); ++i)
        std::printf("%s%.9f", i ? ", " : "", seconds[i]);
    std::printf("]");
}

int run_parse(const std::string &data, int repeat) {
    std::vector<double> seconds;
    for (int i = 0; i < repeat; ++i) {
        auto start = std::chrono::steady_clock::now();
        xmlDocPtr doc = parse(data);
        double elapsed = seconds_since(start);
        if (!doc) return report_parse_failure();
        xmlFreeDoc(doc);
        settle_heap();
        seconds.push_back(elapsed);
    }
    std::printf("{\"mode\": \"parse\", \"options\": %d, \"input_bytes\": %zu, ", kParseOptions,
                data.size());
    print_seconds(seconds);
    std::printf("}\n");
    return 0;
}

// A null encoding means xmlDocDumpMemory: the document's own encoding (UTF-8 here).
int run_dump(const std::string &data, int repeat, const char *encoding) {
    xmlDocPtr doc = parse(data);
    if (!doc) return report_parse_failure();
    settle_heap();
    std::vector<double> seconds;
    int size = 0;
    for (int i = 0; i < repeat; ++i) {
        xmlChar *out = nullptr;
        auto start = std::chrono::steady_clock::now();
        if (encoding)
            xmlDocDumpMemoryEnc(doc, &out, &size, encoding);
        else
            xmlDocDumpMemory(doc, &out, &size);
        double elapsed = seconds_since(start);
        if (!out) {
            std::fprintf(stderr, "xml_baseline: serialising failed\n");
            xmlFreeDoc(doc);
            return 1;
        }
        xmlFree(out);
        settle_heap();
        seconds.push_back(elapsed);
    }
    xmlFreeDoc(doc);
    std::printf("{\"mode\": \"dump\", \"encoding\": \"%s\", \"output_bytes\": %d, ",
                encoding ? encoding : "UTF-8", size);
    print_seconds(seconds);
    std::printf("}\n");
    return 0;
}

// Kilobytes of one "Name:   N kB" line of /proc/self/status, or -1.
long status_kb(const char *name) {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    size_t len = std::strlen(name);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, name, len) == 0 && line[len] == ':') {
            kb = std::strtol(line + len + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// Linux resets the peak to the current resident size on "5": the peak then
// belongs to the parse alone, not to reading the file.
bool reset_peak() {
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

int run_memory(const std::string &data) {
    bool reset = reset_peak();
    long before = status_kb("VmRSS");
    xmlDocPtr doc = parse(data);
    if (!doc) return report_parse_failure();
    long peak = status_kb("VmHWM");
    long after = status_kb("VmRSS");
    xmlFreeDoc(doc);
    std::printf("{\"mode\": \"memory\", \"rss_before_kb\": %ld, \"peak_kb\": %ld, "
                "\"rss_after_kb\": %ld, \"peak_reset\": %s}\n",
                before, peak, after, reset ? "true" : "false");
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: xml_baseline parse FILE REPEAT\n"
                 "       xml_baseline dump FILE REPEAT [ENCODING]\n"
                 "       xml_baseline memory FILE\n");
    return 2;
}

bool parse_repeat(const char *text, int &repeat) {
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end || value < 1 || value > INT_MAX) return false;
    repeat = static_cast<int>(value);
    return true;
}

int run(int argc, char **argv) {
    if (argc < 3) return usage();
    std::string mode = argv[1];
    int repeat = 1;
    if (mode == "memory") {
        if (argc != 3) return usage();
    } else if (mode == "parse") {
        if (argc != 4 || !parse_repeat(argv[3], repeat)) return usage();
    } else if (mode == "dump") {
        if ((argc != 4 && argc != 5) || !parse_repeat(argv[3], repeat)) return usage();
    } else {
        return usage();
    }

    std::string data;
    if (!read_file(argv[2], data)) {
        std::fprintf(stderr, "xml_baseline: cannot read %s\n", argv[2]);
        return 1;
    }
    if (data.size() > static_cast<size_t>(INT_MAX)) {
        std::fprintf(stderr, "xml_baseline: %s is too large for xmlReadMemory\n", argv[2]);
        return 1;
    }
    if (mode == "memory") return run_memory(data);
    if (mode == "parse") return run_parse(data, repeat);
    return run_dump(data, repeat, argc == 5 ? argv[4] : nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    LIBXML_TEST_VERSION
    xmlSetStructuredErrorFunc(&parse_errors, count_error);
    int rc = run(argc, argv);
    xmlCleanupParser();
    return rc;
}
