// The messages that the module frame raises or warns with, in one place.
#ifndef ARBO_REIFY_MODULE_MESSAGES_H
#define ARBO_REIFY_MODULE_MESSAGES_H

namespace msg {

// Binding the tree module at import.
constexpr char kCannotImportName[] = "cannot import name %.230s";
constexpr char kVersionMismatch[] = "compiletime version %s of module '%.100s' does not match runtime version %s";
constexpr char kInitFailed[] = "init arbo.reify";

// Names and arguments.
constexpr char kNotDefined[] = "name '%.200s' is not defined";
constexpr char kNotImplemented[] = "%.200s() is not implemented yet";
constexpr char kArgCount[] = "%.200s() takes %.8s %zd positional argument%.1s (%zd given)";
constexpr char kMultipleValues[] = "%s() got multiple values for keyword argument '%s'";
constexpr char kKeywordsMustBeStrings[] = "%.200s() keywords must be strings";
constexpr char kUnexpectedKeyword[] = "%.200s() got an unexpected keyword argument '%.200s'";
constexpr char kArgumentType[] = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)";

// Parsers.
constexpr char kNotAParser[] = "parser must inherit from arbo.etree.XMLParser";

}  // namespace msg

#endif
