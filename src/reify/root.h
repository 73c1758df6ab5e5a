// What the composition root puts together besides the folders' own set-up:
// the parsers and the pickle registration, run by initreify.
#ifndef ARBO_REIFY_ROOT_H
#define ARBO_REIFY_ROOT_H

#include <Python.h>

// _BUILTIN_PARSER, with a ReifyElementClassLookup, as the default parser.
[[nodiscard]] int makeBuiltinParser();
// set_default_parser, makeparser, fromstring, XML, parse and SubElement.
[[nodiscard]] int addParserFunctions();

// __unpickleElementTree, and the element tree reduction registered with copy_reg.
[[nodiscard]] int setupPickle();

#endif
