// What the libxml2-alone baseline programs share: arbo's parse options, the
// error callback type of the libxml2 in use, and the clock.
#ifndef ARBO_BENCH_BASELINE_H
#define ARBO_BENCH_BASELINE_H

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <chrono>

// arbo's default parser passes exactly these; other flags would change the work done.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_COMPACT | XML_PARSE_NOCDATA;

#if LIBXML_VERSION >= 21200
using ErrorPtr = const xmlError *;
#else
using ErrorPtr = xmlErrorPtr;
#endif

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#endif
