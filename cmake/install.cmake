# What `cmake --install` puts under its prefix: the stand-in libraries, their public headers
# (the test-control headers stay in the tree), a pkg-config file for each library, and the
# security command. The libraries find each other beside themselves and the command finds
# them in ../lib, so nothing needs LD_LIBRARY_PATH when the prefix is not a system folder.
set(KC_INSTALLED_LIBRARIES CoreFoundation CoreGraphics CoreServices Security Foundation)
set_target_properties(${KC_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(security PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS ${KC_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(framework CoreFoundation CoreGraphics CoreServices Security)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${framework}/include/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          PATTERN "*TestControl.h" EXCLUDE)
endforeach()

# The .pc files name their prefix relative to where they lie, so the tree may be installed
# under any --prefix and moved.
set(KC_PC_UP "..")
string(REPLACE "/" ";" KC_LIBDIR_PARTS "${CMAKE_INSTALL_LIBDIR}")
foreach(part ${KC_LIBDIR_PARTS})
  string(APPEND KC_PC_UP "/..")
endforeach()

# kc_pkg_config(name description requires libs): writes name.pc for installing.
function(kc_pkg_config name description requires libs)
  set(KC_PC_NAME ${name})
  set(KC_PC_DESCRIPTION ${description})
  set(KC_PC_REQUIRES ${requires})
  set(KC_PC_LIBS ${libs})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/stand-in.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

kc_pkg_config(CoreFoundation "Core Foundation stand-in: objects, strings, collections" "" "-lCoreFoundation")
kc_pkg_config(CoreGraphics "Core Graphics stand-in: colour, image and geometry values" "CoreFoundation" "-lCoreGraphics")
kc_pkg_config(CoreServices "Core Services stand-in: File Manager references" "CoreFoundation" "-lCoreServices")
kc_pkg_config(Security "Security stand-in: Keychain Services on SQLite and libsodium" "CoreFoundation" "-lSecurity")
kc_pkg_config(Foundation "Foundation stand-in: Core Foundation's functions under Foundation's name" "CoreFoundation" "-lFoundation")
