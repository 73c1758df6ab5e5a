# Stand-ins for arbo.etree, one per way its interface can disagree with
# arbo.reify's, for the import-failure tests.  Each loads the real tree
# module and spoils one thing; it goes to fake_etree/<variant>/arbo/ beside
# a package __init__ that finds the other modules in the real package.
set(ARBO_FAKE_ETREE_DIR "${CMAKE_BINARY_DIR}/fake_etree")
foreach(variant smaller_type larger_type not_a_type missing_function wrong_signature no_capi)
  string(TOUPPER "${variant}" spoiled)
  set(target arbo_fake_etree_${variant})
  set(package_dir "${ARBO_FAKE_ETREE_DIR}/${variant}/arbo")
  arbo_python_extension(${target} OUTPUT_NAME etree OUTPUT_DIR ${package_dir}
                        SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_etree.cpp)
  target_include_directories(${target} PRIVATE ${ARBO_ETREE_PUBLIC_DIR} ${ARBO_COMMON_DIR})
  target_compile_definitions(${target} PRIVATE FAKE_${spoiled} ARBO_REAL_ETREE="$<TARGET_FILE:arbo_etree>")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(${target} arbo_etree)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package_init.py ${package_dir}/__init__.py COPYONLY)
endforeach()
list(APPEND ARBO_TEST_ENV "ARBO_FAKE_ETREE_DIR=${ARBO_FAKE_ETREE_DIR}")
