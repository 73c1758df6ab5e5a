// The messages that the element factories raise, in one place.
#ifndef ARBO_REIFY_FACTORIES_MESSAGES_H
#define ARBO_REIFY_FACTORIES_MESSAGES_H

namespace msg {

constexpr char kXsdTypesNeedXsdNamespace[] = "XSD types require the XSD namespace";
constexpr char kMakeelementNotCallable[] = "argument of 'makeelement' parameter must be callable, got %s";
constexpr char kCannotConvert[] = "Cannot convert %.200s to %.200s";
constexpr char kNoChildren[] = "this element does not have children or attributes";

// Copies and pickles.
constexpr char kBadState[] = "%.200s() takes the state that __reduce__() gives";
constexpr char kBuilderMade[] = "a builder keeps the tag and the settings it was made with";

}  // namespace msg

#endif
