// The messages that object paths raise, in one place.
#ifndef ARBO_REIFY_OBJECTPATH_MESSAGES_H
#define ARBO_REIFY_OBJECTPATH_MESSAGES_H

namespace msg {

// Parsing.
constexpr char kInvalidPath[] = "invalid path";
// Only a nonzero index is refused: root[0] parses just as root does.
constexpr char kIndexOnRoot[] = "index not allowed on root node";
// Raised for a sequence step such as "a[1"; in path text the same input ends as kInvalidPath.
constexpr char kIndexNotEnclosed[] = "index must be enclosed in []";

// Evaluation.
constexpr char kDefaultCount[] = "invalid number of arguments: needs one or two";
constexpr char kRootMismatch[] = "root element does not match: need %s, got %s";
constexpr char kAnyElement[] = "*";
constexpr char kCannotUpdateRoot[] = "cannot update root node";
// Raised when a missing step has a nonzero index; a missing child[0] is created.
constexpr char kIndexedCreate[] = "creating indexed path attributes is not supported";

}  // namespace msg

#endif
