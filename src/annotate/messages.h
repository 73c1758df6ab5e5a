// The messages that annotation raises, in one place.
#ifndef ARBO_REIFY_ANNOTATE_MESSAGES_H
#define ARBO_REIFY_ANNOTATE_MESSAGES_H

namespace msg {

constexpr char kTreeChangedDuringAnnotation[] =
    "elements of the document were added, moved, removed or renamed while it was being annotated";

}  // namespace msg

#endif
