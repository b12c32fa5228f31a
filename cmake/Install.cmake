# Install rules, a CMake package (find_package(Tarvik)) and pkg-config files.
include(CMakePackageConfigHelpers)

set(TARVIK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tarvik)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/host
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik5)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/host
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik3)
# The component's headers: everything Barcode.h and the package's consumers include. Each
# installed header compiles on its own (scripts/test-install.sh). The encoders that only the
# current build has (Flavour.h) come with their headers in its folder alone.
set(TARVIK_BARCODE_HEADERS
  Barcode.h Encoders.h Flavour.h Symbology.h Render.h Picture.h Matrix.h MatrixSymbols.h UPC.h
  EncodeReport.h Contrast.h ModuleWidth.h Svg.h)
set(TARVIK_BARCODE_HEADERS_5
  CheckDigit.h Code128.h GS1.h ITF14.h QRCode.h DataMatrix.h DataMatrixEncodation.h
  DataMatrixReedSolomon.h DataMatrixSymbols.h)
foreach(flavour ${TARVIK_FLAVOURS})
  list(TRANSFORM TARVIK_BARCODE_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/Barcode/ OUTPUT_VARIABLE headers)
  list(TRANSFORM TARVIK_BARCODE_HEADERS_${flavour} PREPEND ${PROJECT_SOURCE_DIR}/Barcode/ OUTPUT_VARIABLE more)
  install(FILES ${headers} ${more} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarvik${flavour})
endforeach()

# pkg-config files find their prefix from where they lie: from the libdir's pkgconfig folder
# (lib/pkgconfig, or lib/x86_64-linux-gnu/pkgconfig under /usr) up to the prefix.
file(RELATIVE_PATH TARVIK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TARVIK_PC_TO_PREFIX "${TARVIK_PC_TO_PREFIX}")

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

# Run paths: every installed target is linked, in the build tree too, with one list that holds
# the folders it needs in both trees, all relative to $ORIGIN. CMake would otherwise give the
# build tree's copy a run path padded with empty entries (room for editing in the install one),
# and an empty entry is the current folder: a library dropped where a program runs would be
# loaded. Installing then cuts the list down to the installed folders alone (a shorter list is
# written in place), so that no entry of an installed file points at where the build tree had
# its files. What links nothing of this project gets no run path at all.
#
# tarvik_runpath(TARGET DESTINATION <installed folder> [BUILD <entry>...] [INSTALL <entry>...])
function(tarvik_runpath target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION" "BUILD;INSTALL")
  set(installed ${arg_INSTALL})
  list(REMOVE_ITEM installed "")
  list(REMOVE_DUPLICATES installed)
  set(entries ${arg_BUILD} ${installed})
  list(REMOVE_ITEM entries "")
  list(REMOVE_DUPLICATES entries)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${entries}")
  if(entries STREQUAL installed)
    return()
  endif()
  # Runs after the target's own install rule (the rules of a folder run in order).
  set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${arg_DESTINATION}/$<TARGET_FILE_NAME:${target}>")
  if(installed)
    string(REPLACE ";" ":" runpath "${installed}")
    install(CODE "file(RPATH_SET FILE \"${file}\" NEW_RPATH \"${runpath}\")")
  else()
    install(CODE "file(RPATH_REMOVE FILE \"${file}\")")
  endif()
endfunction()
foreach(flavour ${TARVIK_FLAVOURS})
  tarvik_runpath(tarvik-host${flavour} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # lib/vcl5/ in the build tree, lib/tarvik/vcl5/ installed: the host library is one or two up.
  tarvik_runpath(Tarvik${flavour} DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik/vcl${flavour}
                 BUILD "$ORIGIN/.." INSTALL "$ORIGIN/../..")
endforeach()
foreach(app tarvik tarvik3 tarvik-designer tarvik-designer3)
  if(TARGET ${app})
    # The build tree's folders (BUILD_RPATH, unset for a program that carries the host inside)
    # and the installed ones.
    get_target_property(build ${app} BUILD_RPATH)
    if(build)
      get_target_property(installed ${app} INSTALL_RPATH)
      tarvik_runpath(${app} DESTINATION ${CMAKE_INSTALL_BINDIR} BUILD ${build} INSTALL ${installed})
    else()
      tarvik_runpath(${app} DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endif()
endforeach()
foreach(module ${TARVIK_MODULE_TARGETS})
  tarvik_runpath(${module} DESTINATION ${CMAKE_INSTALL_LIBDIR}/tarvik-modules)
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
  tarvik_runpath(tarvik-qt DESTINATION ${CMAKE_INSTALL_LIBDIR} BUILD "$ORIGIN" INSTALL ${widget_installed})
  get_target_property(plugin_dir tarvik-qt-designer LIBRARY_OUTPUT_DIRECTORY)
  get_target_property(plugin_installed tarvik-qt-designer INSTALL_RPATH)
  file(RELATIVE_PATH plugin_to_lib ${plugin_dir} ${PROJECT_BINARY_DIR}/lib)
  tarvik_runpath(tarvik-qt-designer DESTINATION ${TARVIK_QT_DESIGNER_PLUGIN_DESTINATION}
                 BUILD "$ORIGIN/${plugin_to_lib}" INSTALL ${plugin_installed})
  # pkg-config: tarvik-qt (the widget, with Qt Widgets through Qt's own pkg-config file).
  # Its plugindir is the folder to name in QT_PLUGIN_PATH, the designer folder's parent.
  get_filename_component(TARVIK_QT_PLUGIN_PATH_DESTINATION ${TARVIK_QT_DESIGNER_PLUGIN_DESTINATION} DIRECTORY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tarvik-qt.pc.in ${PROJECT_BINARY_DIR}/tarvik-qt.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tarvik-qt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
if(TARVIK_BUILD_QT)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarvik_install_qt)
endif()
