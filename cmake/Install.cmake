# What `cmake --install` places under the prefix: the library and its companion module in lib/, the
# private toolkit in lib/postern/, the plug-ins in lib/postern/plugins/, the public headers,
# postern.pc, a CMake package config giving Postern::postern, the launcher and the tools. The default resources (share/postern/) are installed
# with the skin that makes them.
include(CMakePackageConfigHelpers)

set(POSTERN_INSTALL_LIBDIR lib)
set(POSTERN_INSTALL_CMAKEDIR ${POSTERN_INSTALL_LIBDIR}/cmake/Postern)

# The library finds its companion module and plug-ins in its own folder; the programs look for the
# library and the module in ../lib.
target_include_directories(postern INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                             $<INSTALL_INTERFACE:include>)
target_compile_features(postern INTERFACE cxx_std_17)
set_target_properties(postern PROPERTIES EXPORT_NAME postern)
install(TARGETS postern EXPORT PosternTargets
  LIBRARY DESTINATION ${POSTERN_INSTALL_LIBDIR}
  INCLUDES DESTINATION include)
install(TARGETS postern_transport LIBRARY DESTINATION ${POSTERN_INSTALL_LIBDIR})
install(TARGETS postern_transport_tls LIBRARY DESTINATION ${POSTERN_INSTALL_LIBDIR})
# The private toolkit the library and its plug-ins share; nothing links it from outside, so no
# development link name.
install(TARGETS postern_toolkit LIBRARY DESTINATION ${POSTERN_INSTALL_LIBDIR}/postern NAMELINK_SKIP)
install(DIRECTORY DESTINATION ${POSTERN_INSTALL_LIBDIR}/postern/plugins)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/postern DESTINATION include)

foreach(tool postern-launcher postern-client postern-server postern-image postern-pack postern-skin)
  if(TARGET ${tool})
    # The build tree has the same bin/ and lib/ side by side, so the programs keep the run-path they
    # install with; otherwise the build writes an empty one padded with ':' for the install to fill
    # in, and an empty entry is the current folder.
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${POSTERN_INSTALL_LIBDIR}"
      BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${tool} RUNTIME DESTINATION bin)
  endif()
endforeach()

# The .pc file finds its prefix from where it lies, so an install moved elsewhere still works.
configure_file(${CMAKE_CURRENT_LIST_DIR}/postern.pc.in ${PROJECT_BINARY_DIR}/generated/postern.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/postern.pc DESTINATION ${POSTERN_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT PosternTargets NAMESPACE Postern:: FILE PosternTargets.cmake
  DESTINATION ${POSTERN_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PosternConfig.cmake.in
  ${PROJECT_BINARY_DIR}/generated/PosternConfig.cmake INSTALL_DESTINATION ${POSTERN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/PosternConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/PosternConfig.cmake
  ${PROJECT_BINARY_DIR}/generated/PosternConfigVersion.cmake DESTINATION ${POSTERN_INSTALL_CMAKEDIR})
