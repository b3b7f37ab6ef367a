# What `cmake --install <build> [--prefix DIR]` puts under the prefix:
#
#   lib/libtarvel.so.0.2.0 (SONAME libtarvel.so.0.2) and its links
#   include/tarvel/tarvel.h
#   bin/tarvel                                   (when the tool is built)
#   share/tarvel/samples/                        the demo's bundled samples, with the tool
#   lib/cmake/tarvel/                            find_package(tarvel) -> tarvel::tarvel
#   lib/pkgconfig/tarvel.pc                      pkg-config --cflags --libs tarvel
#   lib/pythonX.Y/site-packages/tarvel/          (when the Python package is built)
#
# The Python package goes where CPython's own layout puts it, so that a
# prefix of ~/.local (the user site) or of a virtual environment is on
# Python's path as it is; for any other prefix, add that directory to
# PYTHONPATH. TARVEL_INSTALL_PYTHONDIR chooses another place.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TARVEL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarvel)

# Before 1.0 a minor release may change the library's interface, so the
# SONAME and the version check of find_package both carry the minor number.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(TARVEL_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  set(TARVEL_COMPATIBILITY SameMinorVersion)
else()
  set(TARVEL_SOVERSION ${PROJECT_VERSION_MAJOR})
  set(TARVEL_COMPATIBILITY SameMajorVersion)
endif()
if(NOT WIN32)  # the DLL keeps the name the charting host loads
  set_target_properties(tarvel PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${TARVEL_SOVERSION})
endif()
# The same name for a project that adds this tree with add_subdirectory.
add_library(tarvel::tarvel ALIAS tarvel)

install(TARGETS tarvel EXPORT tarvelTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tarvel/tarvel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvel)

install(EXPORT tarvelTargets NAMESPACE tarvel:: DESTINATION ${TARVEL_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarvelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/install/tarvelConfig.cmake
                              INSTALL_DESTINATION ${TARVEL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/tarvelConfigVersion.cmake
                                 COMPATIBILITY ${TARVEL_COMPATIBILITY})
install(FILES ${PROJECT_BINARY_DIR}/install/tarvelConfig.cmake
              ${PROJECT_BINARY_DIR}/install/tarvelConfigVersion.cmake
        DESTINATION ${TARVEL_INSTALL_CMAKEDIR})

# pkg-config: written at install time, so that the prefix in it is the one
# installed into (--prefix may differ from the configured one). Each install
# writes its own copy: installs from one build into two prefixes may run at once.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TARVEL_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TARVEL_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(TARVEL_PC_PREFIX "@TARVEL_PC_PREFIX@")  # left for the install step to fill
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvel.pc.in ${PROJECT_BINARY_DIR}/install/tarvel.pc.in @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TARVEL_PC_DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(TARVEL_PC_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  string(RANDOM LENGTH 12 tarvel_pc_tag)
  set(tarvel_pc_dir \"${PROJECT_BINARY_DIR}/install/pc-\${tarvel_pc_tag}\")
  set(TARVEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/install/tarvel.pc.in\" \"\${tarvel_pc_dir}/tarvel.pc\" @ONLY)
  file(INSTALL \"\${tarvel_pc_dir}/tarvel.pc\" DESTINATION \"${TARVEL_PC_DESTINATION}\")
  file(REMOVE_RECURSE \"\${tarvel_pc_dir}\")
")

if(TARGET tarvel_tool)
  install(TARGETS tarvel_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The bundled samples of `tarvel demo`, found beside the installed tool.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvel/samples
          PATTERN "generate_samples.py" EXCLUDE)
endif()

if(TARGET tarvel_python_core)
  find_package(Python COMPONENTS Interpreter REQUIRED)
  set(TARVEL_INSTALL_PYTHONDIR "lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/site-packages"
      CACHE STRING "Where under the prefix the Python package is installed")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/tarvel/ DESTINATION ${TARVEL_INSTALL_PYTHONDIR}/tarvel
          FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  install(TARGETS tarvel_python_core LIBRARY DESTINATION ${TARVEL_INSTALL_PYTHONDIR}/tarvel)
endif()
