# Install rules, a CMake package (find_package(Tarvik)) and pkg-config files.
include(CMakePackageConfigHelpers)

set(TARVIK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarvik)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/host
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik5)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/host
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik3)
install(FILES ${PROJECT_SOURCE_DIR}/Barcode/Barcode.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik5)
install(FILES ${PROJECT_SOURCE_DIR}/Barcode/Barcode.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik3)

foreach(flavour ${TARVIK_FLAVOURS})
  install(TARGETS tarvik-host${flavour} EXPORT TarvikTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS Tarvik${flavour} EXPORT TarvikTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik/vcl${flavour})
  set(TARVIK_PC_FLAVOUR ${flavour})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvik.pc.in ${PROJECT_BINARY_DIR}/tarvik${flavour}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tarvik${flavour}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
install(TARGETS tarvik tarvik3 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(app tarvik-designer tarvik-designer3)
  if(TARGET ${app})
    install(TARGETS ${app} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(module ${TARVIK_MODULE_TARGETS})
  install(TARGETS ${module} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik-modules
                            RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik-modules)
endforeach()

install(EXPORT TarvikTargets NAMESPACE Tarvik:: DESTINATION ${TARVIK_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarvikConfig.cmake INSTALL_DESTINATION ${TARVIK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarvikConfig.cmake ${PROJECT_BINARY_DIR}/TarvikConfigVersion.cmake
        DESTINATION ${TARVIK_INSTALL_CMAKEDIR})
