// Validation against XML Schema, RELAX NG and DTDs: the XMLSchema, RelaxNG
// and DTD types, and validation of a document as a parse finishes.
#ifndef ARBO_ETREE_VALIDATION_H
#define ARBO_ETREE_VALIDATION_H

#include "module/etree_state.h"

struct ParseState;

// True for an XMLSchema, RelaxNG or DTD object.
[[nodiscard]] bool isValidator(PyObject *o);
// Validates a document a parse just produced against validator: 1 valid;
// 0 invalid, with the first error in state; -1 with an exception set.
[[nodiscard]] int validateParsedDocument(PyObject *validator, xmlDoc *c_doc, ParseState *state);

[[nodiscard]] int initValidationTypes();
[[nodiscard]] int addValidation(PyObject *module);

#endif
