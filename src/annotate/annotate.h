// What the annotation folder offers the module initialisation: the name of
// the Python-type attribute and the functions that write and strip type
// attributes over whole trees.
#ifndef ARBO_REIFY_ANNOTATE_H
#define ARBO_REIFY_ANNOTATE_H

// Defines set_pytype_attribute_tag and calls it without argument, which
// fills the Python-type attribute state and PYTYPE_ATTRIBUTE.
[[nodiscard]] int addTypeAttributeTagFunction();
// pyannotate, xsiannotate, annotate and deannotate.
[[nodiscard]] int addAnnotationFunctions();

#endif
