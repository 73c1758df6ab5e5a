// The messages that the tree elements raise, in one place.
#ifndef ARBO_REIFY_ELEMENTS_MESSAGES_H
#define ARBO_REIFY_ELEMENTS_MESSAGES_H

namespace msg {

constexpr char kNoSuchChild[] = "no such child: ";
constexpr char kArgumentType[] = "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)";

}  // namespace msg

#endif
