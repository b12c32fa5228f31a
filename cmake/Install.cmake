# Install rules, a CMake package (find_package(Tarvik)) and pkg-config files.
include(CMakePackageConfigHelpers)

set(TARVIK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarvik)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/host
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik5)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/host
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik3)
# The component's headers: the control, the encoders, the build's traits and the renderer.
set(TARVIK_BARCODE_HEADERS
  ${PROJECT_SOURCE_DIR}/Barcode/Barcode.h
  ${PROJECT_SOURCE_DIR}/Barcode/Encoders.h
  ${PROJECT_SOURCE_DIR}/Barcode/Flavour.h
  ${PROJECT_SOURCE_DIR}/Barcode/Render.h
  ${PROJECT_SOURCE_DIR}/Barcode/Svg.h)
install(FILES ${TARVIK_BARCODE_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik5)
install(FILES ${TARVIK_BARCODE_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik3)

foreach(flavour ${TARVIK_FLAVOURS})
  install(TARGETS tarvik-host${flavour} EXPORT TarvikTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS Tarvik${flavour} EXPORT TarvikTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik/vcl${flavour})
  # The component's objects, for a program or library that carries the component inside and
  # links a host library of the same flavour itself.
  install(TARGETS tarvik-barcode${flavour} EXPORT TarvikTargets
          OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik/objects-vcl${flavour})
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

# Run paths: every installed target is linked, in the build tree too, with one list that holds
# the folders it needs in both trees, all relative to $ORIGIN. CMake would otherwise give the
# build tree's copy a run path padded with empty entries (room for editing in the install one),
# and an empty entry is the current folder: a library dropped where a program runs would be
# loaded. What links nothing of this project gets no run path at all.
function(tarvik_runpath target)
  set(entries ${ARGN})
  list(REMOVE_ITEM entries "")
  list(REMOVE_DUPLICATES entries)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${entries}")
endfunction()
foreach(flavour ${TARVIK_FLAVOURS})
  tarvik_runpath(tarvik-host${flavour})
  # lib/vcl5/ in the build tree, lib/tarvik/vcl5/ installed: the host library is one or two up.
  tarvik_runpath(Tarvik${flavour} "$ORIGIN/.." "$ORIGIN/../..")
endforeach()
foreach(app tarvik tarvik3 tarvik-designer tarvik-designer3)
  if(TARGET ${app})
    # The build tree's folders (BUILD_RPATH, unset for a program that carries the host inside)
    # and the installed ones.
    get_target_property(build ${app} BUILD_RPATH)
    if(build)
      get_target_property(installed ${app} INSTALL_RPATH)
      tarvik_runpath(${app} ${build} ${installed})
    else()
      tarvik_runpath(${app})
    endif()
  endif()
endforeach()
foreach(module ${TARVIK_MODULE_TARGETS})
  tarvik_runpath(${module})
endforeach()

install(EXPORT TarvikTargets NAMESPACE Tarvik:: DESTINATION ${TARVIK_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TarvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TarvikConfig.cmake INSTALL_DESTINATION ${TARVIK_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TarvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TarvikConfig.cmake ${PROJECT_BINARY_DIR}/TarvikConfigVersion.cmake
        DESTINATION ${TARVIK_INSTALL_CMAKEDIR})

# The Qt component (find_package(Tarvik COMPONENTS Qt) -> Tarvik::Qt) and the Designer plugin.
# The Qt folder is added after this file is read, so its rules are made at the end of the
# top directory.
function(tarvik_install_qt)
  if(NOT TARGET tarvik-qt)
    return()
  endif()
  install(TARGETS tarvik-qt EXPORT TarvikQtTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/qt/widget/include/tarvik/qt/BarcodeWidget.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik/qt)
  install(EXPORT TarvikQtTargets NAMESPACE Tarvik:: DESTINATION ${TARVIK_INSTALL_CMAKEDIR})
  # Qt's designer folder, relative to Qt's own prefix: under the prefix Qt was installed to
  # (/usr) it is the folder Designer reads; under any other prefix QT_PLUGIN_PATH names it.
  install(TARGETS tarvik-qt-designer LIBRARY DESTINATION ${TARVIK_QT_DESIGNER_PLUGIN_DESTINATION})
  # Run paths as for the other installed targets, each build-tree folder taken relative to
  # where the file lies there: libtarvik-qt beside the host library, the plugin in its own
  # folder of the build tree.
  get_target_property(widget_installed tarvik-qt INSTALL_RPATH)
  tarvik_runpath(tarvik-qt "$ORIGIN" ${widget_installed})
  get_target_property(plugin_dir tarvik-qt-designer LIBRARY_OUTPUT_DIRECTORY)
  get_target_property(plugin_installed tarvik-qt-designer INSTALL_RPATH)
  file(RELATIVE_PATH plugin_to_lib ${plugin_dir} ${PROJECT_BINARY_DIR}/lib)
  tarvik_runpath(tarvik-qt-designer "$ORIGIN/${plugin_to_lib}" ${plugin_installed})
endfunction()
if(TARVIK_BUILD_QT)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarvik_install_qt)
endif()
