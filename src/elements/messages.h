// The messages that the tree elements raise, in one place.
#ifndef ARBO_REIFY_ELEMENTS_MESSAGES_H
#define ARBO_REIFY_ELEMENTS_MESSAGES_H

namespace msg {

constexpr char kNoSuchChild[] = "no such child: ";

// Writing values.
constexpr char kNotWritable[] = "attribute '%s' of '%s' objects is not writable";
constexpr char kRootAssignment[] = "assignment to root element is invalid";
constexpr char kRootDeletion[] = "deleting items not supported by root element";
constexpr char kNoChildren[] = "this element does not have children or attributes";
constexpr char kInvalidSlice[] = "Invalid slice";
constexpr char kExtendedSliceSize[] = "attempt to assign sequence of size %zd to extended slice of size %zd";

}  // namespace msg

#endif
