// The messages that the data element classes raise, in one place.
#ifndef ARBO_REIFY_DATA_MESSAGES_H
#define ARBO_REIFY_DATA_MESSAGES_H

namespace msg {

constexpr char kInvalidMultiplyTypes[] = "invalid types for * operator";
constexpr char kInvalidBoolean[] = "Invalid boolean value: '%s'";

// hex() and oct() of a value, as the built-in functions word them.
constexpr char kHexUnconvertible[] = "hex() argument can't be converted to hex";
constexpr char kOctUnconvertible[] = "oct() argument can't be converted to oct";
constexpr char kHexNotString[] = "__hex__ returned non-string (type %.200s)";
constexpr char kOctNotString[] = "__oct__ returned non-string (type %.200s)";

}  // namespace msg

#endif
