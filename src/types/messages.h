// The messages that the type registry raises, in one place.
#ifndef ARBO_REIFY_TYPES_MESSAGES_H
#define ARBO_REIFY_TYPES_MESSAGES_H

namespace msg {

// Each text goes with an exception set in pytype.cpp; constexpr gives every including source file
// its own internal copy.
constexpr char kTypeNameNotString[] = "Type name must be a string";
constexpr char kTypeCheckNotCallable[] = "Type check function must be callable (or None)";
constexpr char kNotADataClass[] = "Data classes must inherit from ReifiedDataElement";
constexpr char kCannotRegisterTree[] = "Cannot register tree type";
constexpr char kInconsistentDependencies[] = "inconsistent before/after dependencies";
// Goes with NotImplementedError when xmlSchemaTypes is deleted, which reaches the setter as a null
// value.
constexpr char kCannotDelete[] = "__del__";
constexpr char kNoCopies[] =
    "PyType objects cannot be copied or pickled: a type is registered by name, so make a new PyType";

}  // namespace msg

#endif
